#pragma once

// The designs family: how widgets paint their areas, outlines and shadows.

#include "json/declare.hpp"

#include <cstdint>
#include <string>

namespace brivol {

// How an area or the letters of a text are painted.
enum class FillKind : std::uint8_t { None, Solid, Gradient };
BRIVOL_ENUM(FillKind, "none", "solid", "gradient")

// Paint of a background, a shape or letters: none, one colour, or a two-colour gradient.
struct Fill {
    FillKind kind = FillKind::Solid;
    std::string color = "#FFFFFF";
    std::string color2 = "#FF3B6B";
    std::uint32_t angle = 90;
    std::uint8_t opacity = 100;
    bool operator==(const Fill&) const = default;
};
BRIVOL_RECORD(Fill, Design, kind, color, color2, angle, opacity)

// An outline: a width and a colour.
struct Stroke {
    std::uint32_t width = 0;
    std::string color = "#000000";
    bool operator==(const Stroke&) const = default;
};
BRIVOL_RECORD(Stroke, Design, width, color)

// A drop shadow that can be switched on or off.
struct Shadow {
    bool enabled = false;
    std::string color = "#000000";
    std::uint8_t opacity = 70;
    std::uint32_t blur = 8;
    std::int32_t x = 0;
    std::int32_t y = 4;
    bool operator==(const Shadow&) const = default;
};
BRIVOL_RECORD(Shadow, Design, enabled, color, opacity, blur, x, y)

Result<Fill> Fill_from_json(std::string_view text);
Result<Fill> Fill_from_content(const json::BufferedValue& value);
Result<Stroke> Stroke_from_content(const json::BufferedValue& value);
Result<Shadow> Shadow_from_content(const json::BufferedValue& value);

}  // namespace brivol
