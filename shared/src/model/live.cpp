#include "model/live.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(ViewerGroup, ViewerRoles)

}  // namespace brivol
