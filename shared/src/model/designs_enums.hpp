#pragma once

// Unit enumerations of the overlay designs, also held by widget settings records.

#include "json/declare.hpp"

#include <cstdint>

namespace brivol {

// Weight of the letters of a text.
enum class FontWeight : std::uint8_t { Normal, Bold, Black };
BRIVOL_ENUM(FontWeight, "normal", "bold", "black")

// What a media file holds.
enum class MediaKind : std::uint8_t { Image, Video, Audio };
BRIVOL_ENUM(MediaKind, "image", "video", "audio")

}  // namespace brivol
