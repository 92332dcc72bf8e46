#pragma once

#include <span>
#include <string_view>

namespace brivol {

// The window's icon at the desktop's icon sizes, 32, 128 and 256 pixels: the PNG files
// "icons/32x32.png", "icons/128x128.png" and "icons/128x128@2x.png" that the build makes from
// the logo, with the configuration's other icon files.
std::span<const std::string_view> window_icon_pngs();

}  // namespace brivol
