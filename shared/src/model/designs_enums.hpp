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

// How an area or the letters of a text are painted.
enum class FillKind : std::uint8_t { None, Solid, Gradient };
BRIVOL_ENUM(FillKind, "none", "solid", "gradient")

// Alignment of the lines of a text.
enum class Align : std::uint8_t { Left, Center, Right };
BRIVOL_ENUM(Align, "left", "center", "right")

// One motion an element can play.
enum class Motion : std::uint8_t {
    None,
    Float,
    Pulse,
    Bounce,
    Swing,
    Shake,
    Spin,
    Glow,
    Blink,
    Rainbow,
    Wobble,
    Heartbeat,
    Drift,
};
BRIVOL_ENUM(Motion, "none", "float", "pulse", "bounce", "swing", "shake", "spin", "glow", "blink",
            "rainbow", "wobble", "heartbeat", "drift")

// How a media fills its element's box.
enum class MediaFit : std::uint8_t { Contain, Cover, Stretch };
BRIVOL_ENUM(MediaFit, "contain", "cover", "stretch")

// The geometric shape of a shape content.
enum class ShapeKind : std::uint8_t { Rectangle, Ellipse };
BRIVOL_ENUM(ShapeKind, "rectangle", "ellipse")

}  // namespace brivol
