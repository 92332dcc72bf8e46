#pragma once

#include "json/record.hpp"

#include <cstdint>
#include <string>

namespace brivol {

// How an area or the letters of a text are painted.
enum class FillKind : std::uint8_t { None, Solid, Gradient };

// Paint of a background, a shape or letters: none, one colour, or a two-colour gradient.
struct Fill {
    FillKind kind = FillKind::Solid;
    std::string color = "#FFFFFF";
    std::string color2 = "#FF3B6B";
    std::uint32_t angle = 90;
    std::uint8_t opacity = 100;
    bool operator==(const Fill&) const = default;
};

// An outline: a width and a colour.
struct Stroke {
    std::uint32_t width = 0;
    std::string color = "#000000";
    bool operator==(const Stroke&) const = default;
};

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

Result<Fill> Fill_from_json(std::string_view text);
Result<Fill> Fill_from_content(const json::BufferedValue& value);
Result<Stroke> Stroke_from_content(const json::BufferedValue& value);
Result<Shadow> Shadow_from_content(const json::BufferedValue& value);

}  // namespace brivol

namespace brivol::json {

template <>
struct UnitEnum<FillKind> {
    static constexpr std::string_view name = "FillKind";
    static constexpr std::array<std::string_view, 3> names = {"none", "solid", "gradient"};
};

template <>
struct Record<Fill> {
    static constexpr std::string_view name = "Fill";
    static constexpr bool record_default = true;
    static constexpr auto fields = std::make_tuple(
        field("kind", &Fill::kind), field("color", &Fill::color), field("color2", &Fill::color2),
        field("angle", &Fill::angle), field("opacity", &Fill::opacity));
};

template <>
struct Record<Stroke> {
    static constexpr std::string_view name = "Stroke";
    static constexpr bool record_default = true;
    static constexpr auto fields =
        std::make_tuple(field("width", &Stroke::width), field("color", &Stroke::color));
};

template <>
struct Record<Shadow> {
    static constexpr std::string_view name = "Shadow";
    static constexpr bool record_default = true;
    static constexpr auto fields =
        std::make_tuple(field("enabled", &Shadow::enabled), field("color", &Shadow::color),
                        field("opacity", &Shadow::opacity), field("blur", &Shadow::blur),
                        field("x", &Shadow::x), field("y", &Shadow::y));
};

}  // namespace brivol::json
