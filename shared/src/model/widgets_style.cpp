/*
 * Applies BRIVOL_COMPILE to the four enums the header declares with BRIVOL_ENUM.
 */
#include "model/widgets_style.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(OverlayFont, Finish, NumberFormat, Separator)

}  // namespace brivol
