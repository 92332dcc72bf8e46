#pragma once

// The free-form overlay designs: a canvas with its elements, each a box with one content.

#include "json/declare.hpp"
#include "model/designs_enums.hpp"
#include "model/widgets_style.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brivol {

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

// How an element (or a grid's labels, or a part of a grid cell) moves.
struct Animation {
    std::vector<Motion> motions;
    Motion motion = Motion::None;  // read but never written
    std::uint32_t speed = 100;
    std::uint32_t delay_tenths = 0;
    bool stagger = true;
    bool operator==(const Animation&) const = default;
};
BRIVOL_RECORD(Animation, Design, motions, motion, speed, delay_tenths, stagger)
BRIVOL_RULES(Animation, never_written(&Animation::motion))

// The look of one piece of text.
struct TextStyle {
    OverlayFont font = OverlayFont::LuckiestGuy;
    FontWeight weight = FontWeight::Normal;
    std::uint32_t size = 64;
    Fill fill;
    Stroke stroke{6, "#000000"};
    Shadow shadow;
    Align align = Align::Center;
    bool uppercase = true;
    bool italic = false;
    std::int32_t letter_spacing = 0;
    std::uint32_t line_height = 100;
    bool operator==(const TextStyle&) const = default;
};
BRIVOL_RECORD(TextStyle, Design, font, weight, size, fill, stroke, shadow, align, uppercase, italic,
              letter_spacing, line_height)

// A text shown with a style.
struct TextBox {
    std::string text = "Ton texte";
    TextStyle style;
    bool operator==(const TextBox&) const = default;
};
BRIVOL_RECORD(TextBox, Design, text, style)

// The picture of one gift.
struct GiftPicture {
    std::int64_t gift_id = 0;
    Stroke outline;
    bool still = false;
    bool operator==(const GiftPicture&) const = default;
};
BRIVOL_RECORD(GiftPicture, Design, gift_id, outline, still)

// A picture, video or sound shown in an element's box.
struct Media {
    std::string asset;
    MediaKind kind = MediaKind::Image;
    MediaFit fit = MediaFit::Contain;
    std::uint32_t radius = 0;
    Stroke stroke;
    Stroke outline;
    bool operator==(const Media&) const = default;
};
BRIVOL_RECORD(Media, Design, asset, kind, fit, radius, stroke, outline)

// A rectangle or an ellipse with a fill, a stroke and a shadow.
struct Shape {
    ShapeKind shape = ShapeKind::Rectangle;
    Fill fill{FillKind::Solid, "#000000", "#FF3B6B", 90, 60};
    Stroke stroke;
    std::uint32_t radius = 24;
    Shadow shadow;
    bool operator==(const Shape&) const = default;
};
BRIVOL_RECORD(Shape, Design, shape, fill, stroke, radius, shadow)

// The labels' style of a new gift grid: the default text style at size 32, outlined 5 wide.
TextStyle grid_label_style();

// An adjustment of one part of a grid cell: its gift picture or its label.
struct PartTweak {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t scale = 100;
    std::int32_t rotation = 0;
    bool hidden = false;
    std::optional<Animation> animation;  // none: the grid's animation
    std::optional<Stroke> outline;       // none: the grid's gift outline
    bool operator==(const PartTweak&) const = default;
};
BRIVOL_RECORD(PartTweak, Design, dx, dy, scale, rotation, hidden, animation, outline)

// One cell of a gift grid.
struct GridItem {
    std::int64_t gift_id = 0;
    std::string text;
    std::string color;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool hidden = false;
    PartTweak gift;
    PartTweak label;
    std::optional<TextStyle> style;  // none: the grid's style
    bool operator==(const GridItem&) const = default;
};
BRIVOL_RECORD(GridItem, Design, gift_id, text, color, dx, dy, hidden, gift, label, style)

// Gifts laid out in cells, each with a label.
struct GiftGrid {
    std::vector<GridItem> items;
    std::uint32_t columns = 6;
    std::uint32_t gift_size = 140;
    std::uint32_t gap_x = 16;
    std::uint32_t gap_y = 18;
    std::uint32_t overlap = 30;
    TextStyle style = grid_label_style();
    std::optional<std::string> folder;
    Stroke gift_outline;
    Animation text_animation;
    bool still_gifts = false;
    bool operator==(const GiftGrid&) const = default;
};
BRIVOL_RECORD(GiftGrid, Design, items, columns, gift_size, gap_x, gap_y, overlap, style, folder,
              gift_outline, text_animation, still_gifts)

// What an element shows, tagged by "type"; the default is the text "Ton texte".
struct Content {
    std::variant<TextBox, GiftPicture, GiftGrid, Media, Shape> value;
    bool operator==(const Content&) const = default;
};
BRIVOL_TAGGED(Content, "type", "text", "gift", "gift_grid", "media", "shape")

// A box on a design's canvas with its animation and content.
struct Element {
    std::string id;
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 200;
    std::uint32_t h = 100;
    std::int32_t rotation = 0;
    std::uint8_t opacity = 100;
    bool hidden = false;
    bool locked = false;
    Animation animation;
    Content content;
    bool operator==(const Element&) const = default;
};
BRIVOL_RECORD(Element, Design, id, name, x, y, w, h, rotation, opacity, hidden, locked, animation,
              content)

// One free-form overlay: a named canvas and its elements, in order.
struct Design {
    std::string id;
    std::string name = "Mon overlay";
    std::uint32_t width = 1150;
    std::uint32_t height = 600;
    Fill background{FillKind::None, "#FFFFFF", "#FF3B6B", 90, 100};
    std::vector<Element> elements;
    bool operator==(const Design&) const = default;
};
BRIVOL_RECORD(Design, Design, id, name, width, height, background, elements)

// Readers the other families call by name: whole texts and trees; errors as the layer gives them.
Result<Fill> Fill_from_json(std::string_view text);
Result<Fill> Fill_from_content(const json::BufferedValue& value);
Result<Stroke> Stroke_from_content(const json::BufferedValue& value);
Result<Shadow> Shadow_from_content(const json::BufferedValue& value);
Result<Design> Design_from_json(std::string_view text);
Result<Design> Design_from_content(const json::BufferedValue& value);
Result<std::vector<Design>> Design_list_from_json(std::string_view text);
Result<std::vector<Design>> Design_list_from_content(const json::BufferedValue& value);

}  // namespace brivol
