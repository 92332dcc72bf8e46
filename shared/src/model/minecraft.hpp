#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/declare.hpp"

namespace brivol {

// The game-mod bridge as the interface sees it: the listener and the connected mod.
struct MinecraftStatus {
    bool listening = false;
    bool connected = false;
    std::string world;
    std::string player;
    std::string minecraft;
    std::string mod_version;
    bool operator==(const MinecraftStatus&) const = default;
};
BRIVOL_RECORD(MinecraftStatus, Strict, listening, connected, world, player, minecraft, mod_version)

// What is installed in the game folder, for the set-up page.
struct MinecraftSetup {
    bool minecraft_found = false;
    bool fabric_installed = false;
    bool mod_installed = false;
    bool mod_outdated = false;
    bool operator==(const MinecraftSetup&) const = default;
};
BRIVOL_RECORD(MinecraftSetup, Strict, minecraft_found, fabric_installed, mod_installed,
              mod_outdated)

// The mod says who it is: the open world, the player it runs commands as, the versions.
struct ModHello {
    std::string world;
    std::string player;
    std::string minecraft;
    std::string mod_version;
    bool operator==(const ModHello&) const = default;
};
BRIVOL_RECORD(ModHello, Strict, world, player, minecraft, mod_version)

// Commands for the mod to run, in order, under one run number.
struct ModRun {
    std::uint64_t id = 0;
    std::vector<std::string> commands;
    bool operator==(const ModRun&) const = default;
};
BRIVOL_RECORD(ModRun, Strict, id, commands)

// The mod's answer to a run: the first error, none when every command ran.
struct ModDone {
    std::uint64_t id = 0;
    std::optional<std::string> error;
    bool operator==(const ModDone&) const = default;
};
BRIVOL_RECORD(ModDone, Strict, id, error)
BRIVOL_RULES(ModDone, omitted_when_none(&ModDone::error))

// One WebSocket text message between the bridge and the game mod.
struct ModMessage {
    std::variant<ModHello, ModRun, ModDone> value;
    bool operator==(const ModMessage&) const = default;
};
BRIVOL_TAGGED(ModMessage, "type", "hello", "run", "done")

}  // namespace brivol
