/*
 * Compiles the JSON support of the basic design types, and gives other code named readers for
 * paint, outline and shadow, from text or from an already buffered value.
 */
#include "model/designs.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(FontWeight, MediaKind, FillKind, Align, Motion, MediaFit, ShapeKind, Fill, Stroke,
               Shadow, Animation, TextStyle)

TextStyle grid_label_style() {
    // Only the width changes, from 6 to 5; the outline stays black.
    TextStyle style;
    style.size = 32;
    style.stroke.width = 5;
    return style;
}

Result<Fill> Fill_from_json(std::string_view text) {
    return json::from_json<Fill>(text);
}
Result<Fill> Fill_from_content(const json::BufferedValue& value) {
    return json::from_buffered<Fill>(value);
}
Result<Stroke> Stroke_from_content(const json::BufferedValue& value) {
    return json::from_buffered<Stroke>(value);
}
Result<Shadow> Shadow_from_content(const json::BufferedValue& value) {
    return json::from_buffered<Shadow>(value);
}
}  // namespace brivol
