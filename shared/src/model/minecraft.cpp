/*
 * Applies BRIVOL_COMPILE to the Minecraft status, set-up and message types.
 */
#include "model/minecraft.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(MinecraftStatus, MinecraftSetup, ModHello, ModRun, ModDone, ModMessage)

}  // namespace brivol
