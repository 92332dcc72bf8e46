// Design records: defaults, both readers, the written form and the reading errors.
#include "model/designs.hpp"
#include "support/record_rows.hpp"

#include <gtest/gtest.h>

using namespace brivol;
using namespace brivol::json;
using namespace brivol::testing_support;

namespace {

// The written defaults, built up from the small records.
const std::string fill =
    R"({"kind":"solid","color":"#FFFFFF","color2":"#FF3B6B","angle":90,"opacity":100})";
// The default outline has width 0. Text styles don't use this string: they spell out their own
// stroke, because their default width is 6.
const std::string stroke = R"({"width":0,"color":"#000000"})";
// The strings here are built at start-up in the order they stand in the file, and later ones are
// joined from earlier ones. A string moved above one it uses would read an object that has not
// been constructed yet.
const std::string shadow =
    R"({"enabled":false,"color":"#000000","opacity":70,"blur":8,"x":0,"y":4})";
// Four keys are written although the record has five fields. The field `motion` has no key here,
// and the Animation test shows where it still counts.
const std::string animation = R"({"motions":[],"speed":100,"delay_tenths":0,"stagger":true})";
// A function rather than a constant, because the same record has different defaults by owner: a
// text box starts at size 64 with stroke width 6, a gift grid at 32 and 5. It reads `fill` and
// `shadow`, so strings that call it at start-up must stand below both.
std::string text_style(int size = 64, int stroke_width = 6) {
    return R"({"font":"luckiest_guy","weight":"normal","size":)" + std::to_string(size) +
           R"(,"fill":)" + fill + R"(,"stroke":{"width":)" + std::to_string(stroke_width) +
           R"(,"color":"#000000"},"shadow":)" + shadow +
           R"(,"align":"center","uppercase":true,"italic":false,"letter_spacing":0,"line_height":100})";
}
// Holds the fields and the closing brace but no opening one, so that a caller can put its own
// start in front: a bare `{` for the record alone, or `{"type":"text",` for the tagged content.
const std::string text_box_fields = R"("text":"Ton texte","style":)" + text_style() + "}";
const std::string text_box = "{" + text_box_fields;
const std::string text_content = R"({"type":"text",)" + text_box_fields;
// Here the outline is the plain Stroke default, so `stroke` can be reused as it is.
const std::string gift_picture = R"({"gift_id":0,"outline":)" + stroke + R"(,"still":false})";
const std::string media = R"({"asset":"","kind":"image","fit":"contain","radius":0,"stroke":)" +
                          stroke + R"(,"outline":)" + stroke + "}";
// A shape's own default fill is black at opacity 60, while a Fill on its own is white at 100. The
// two strings must stay apart, since an explicit `{}` for a shape's fill reads as the latter.
const std::string shape_fill =
    R"({"kind":"solid","color":"#000000","color2":"#FF3B6B","angle":90,"opacity":60})";
const std::string shape = R"({"shape":"rectangle","fill":)" + shape_fill + R"(,"stroke":)" +
                          stroke + R"(,"radius":24,"shadow":)" + shadow + "}";
// The animation and outline of a part are optional, and an absent one is written as `null` rather
// than left out.
const std::string part_tweak =
    R"({"dx":0,"dy":0,"scale":100,"rotation":0,"hidden":false,"animation":null,"outline":null})";
// Must end in `"style":null}`: the GiftGrid test cuts the last five characters, `null}`, to put a
// real style in their place.
const std::string grid_item =
    R"({"gift_id":0,"text":"","color":"","dx":0,"dy":0,"hidden":false,"gift":)" + part_tweak +
    R"(,"label":)" + part_tweak + R"(,"style":null})";
// Like `text_box_fields`, this lacks its opening brace. The GiftGrid test also cuts `"items":[]`
// and `"items":[],"columns":6,` off its front by length, so these two keys must stay first and
// keep these values, or the cut lands in the wrong place.
const std::string grid_fields =
    R"("items":[],"columns":6,"gift_size":140,"gap_x":16,"gap_y":18,"overlap":30,"style":)" +
    text_style(32, 5) + R"(,"folder":null,"gift_outline":)" + stroke + R"(,"text_animation":)" +
    animation + R"(,"still_gifts":false})";
const std::string gift_grid = "{" + grid_fields;
// The default content of an element is a text box. The element's own `rotation` and `opacity`
// stand before the nested content, which has an `opacity` as well; the Element rows search for the
// first match and rely on that order.
const std::string element =
    R"({"id":"","name":"","x":0,"y":0,"w":200,"h":100,"rotation":0,"opacity":100,"hidden":false,"locked":false,"animation":)" +
    animation + R"(,"content":)" + text_content + "}";
// Differs from the default Fill in `kind` alone: a new design has no background, yet the colours,
// angle and opacity are still written.
const std::string no_fill =
    R"({"kind":"none","color":"#FFFFFF","color2":"#FF3B6B","angle":90,"opacity":100})";
// The shortest whole design. It is reused as the expected item when a list of designs is read from
// empty objects and arrays.
const std::string design =
    R"({"id":"","name":"Mon overlay","width":1150,"height":600,"background":)" + no_fill +
    R"(,"elements":[]})";

// A record's default is written as `golden`, and an empty object or array reads as it.
template <class T>
void check_default(const std::string& golden) {
    // Writing is checked apart from reading, so a failure here points at the defaults or the
    // writer, and one below at a reader.
    EXPECT_EQ(to_json(T{}), golden);
    // An empty array is the array form with no fields given, so it leaves the defaults just as an
    // empty object does. The third input adds spaces around and inside the braces.
    for (std::string_view empty : {"{}", "[]", " { } "}) {
        // Adds the input to the failure message, as the loop would otherwise report the same line
        // for each of the three.
        SCOPED_TRACE(empty);
        EXPECT_EQ(text_path<T>(empty), golden);
        EXPECT_EQ(tree_path<T>(empty), golden);
    }
}

TEST(DesignRecords, DefaultsAsWritten) {
    check_default<Fill>(fill);
    check_default<Stroke>(stroke);
    check_default<Shadow>(shadow);
    check_default<Animation>(animation);
    check_default<TextStyle>(text_style());
    check_default<TextBox>(text_box);
    check_default<GiftPicture>(gift_picture);
    check_default<Media>(media);
    check_default<brivol::Shape>(shape);
    check_default<PartTweak>(part_tweak);
    check_default<GridItem>(grid_item);
    check_default<GiftGrid>(gift_grid);
    check_default<Element>(element);
    check_default<Design>(design);
    // Content can't go through `check_default`: an empty object or array has no `type` and is an
    // error, as the ContentOnBothPaths rows show. Only its written form is compared here.
    EXPECT_EQ(to_json(Content{}), text_content);
}

TEST(DesignRecords, FillsStrokesAndShadows) {
    // A row holds the input, the expected result and, where the tree path differs, a third string
    // for it. The six-element array shows why they differ: the text reader stops at the sixth
    // element, column 21, while the tree knows the full length and reports 6 against 5 fields.
    // Opacity is bounded by its u8 type alone, so 255 reads and 256 does not; an angle of 720 and
    // an empty colour are kept as given. A repeated key fails at the key itself, before its second
    // value is read.
    check_rows<Fill>({
        {R"({"kind":"gradient"})",
         R"({"kind":"gradient","color":"#FFFFFF","color2":"#FF3B6B","angle":90,"opacity":100})"},
        {R"(["gradient","#000000"])",
         R"({"kind":"gradient","color":"#000000","color2":"#FF3B6B","angle":90,"opacity":100})"},
        {R"(["none","a","b",1,2,3])", "ERR trailing characters at line 1 column 21",
         "ERR invalid length 6, expected 5 elements in sequence"},
        {R"({"opacity":255,"angle":720,"color":""})",
         R"({"kind":"solid","color":"","color2":"#FF3B6B","angle":720,"opacity":255})"},
        {R"({"opacity":256})", "ERR invalid value: integer `256`, expected u8 at line 1 column 14"},
        {R"({"opacity":-1})", "ERR invalid value: integer `-1`, expected u8 at line 1 column 13"},
        {R"({"kind":"Solid"})",
         "ERR unknown variant `Solid`, expected one of `none`, `solid`, `gradient` at line 1 "
         "column 15"},
        {R"({"kind":"solid","kind":"solid"})", "ERR duplicate field `kind` at line 1 column 22"},
        {R"("#FFFFFF")",
         "ERR invalid type: string \"#FFFFFF\", expected struct Fill at line 1 column 9"},
    });
    // Offsets are signed, so -12 and -3 read. 2147483648 is 2^31, one more than an i32 can hold.
    // Booleans are not converted from other types: both `"true"` and `1` are refused.
    check_rows<Shadow>({
        {R"({"x":-12,"y":-3})",
         R"({"enabled":false,"color":"#000000","opacity":70,"blur":8,"x":-12,"y":-3})"},
        {R"({"x":2147483648})",
         "ERR invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
        {R"({"enabled":"true"})",
         "ERR invalid type: string \"true\", expected a boolean at line 1 column 17"},
        {R"({"enabled":1})",
         "ERR invalid type: integer `1`, expected a boolean at line 1 column 12"},
    });
    // An empty object means the defaults, but `null` does not: it is a type error for a record
    // that is not optional.
    check_rows<Stroke>({
        {R"({"width":3})", R"({"width":3,"color":"#000000"})"},
        {R"({"width":-1})", "ERR invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {"null", "ERR invalid type: null, expected struct Stroke at line 1 column 4"},
    });
}

TEST(DesignRecords, Animation) {
    // In the array form the second place belongs to `motion`, so in `[["pulse","glow"],"none",50]`
    // the 50 lands in `speed`. Someone reading the written form, which has no such key, would
    // expect speed to come second. Motions keep their order and their repeats, an unknown key such
    // as `loop` is skipped, and a speed of 0 is kept. 4294967296 is 2^32, one past the u32 range.
    check_rows<Animation>({
        {R"(["pulse"])",
         "ERR invalid type: string \"pulse\", expected a sequence at line 1 column 8"},
        {R"([["pulse","glow"],"none",50])",
         R"({"motions":["pulse","glow"],"speed":50,"delay_tenths":0,"stagger":true})"},
        {R"({"motions":["spin","spin"]})",
         R"({"motions":["spin","spin"],"speed":100,"delay_tenths":0,"stagger":true})"},
        {R"({"motions":"pulse"})",
         "ERR invalid type: string \"pulse\", expected a sequence at line 1 column 18"},
        {R"({"motions":["pulse","fly"]})",
         "ERR unknown variant `fly`, expected one of `none`, `float`, `pulse`, `bounce`, `swing`, "
         "`shake`, `spin`, `glow`, `blink`, `rainbow`, `wobble`, `heartbeat`, `drift` at line 1 "
         "column 25"},
        {R"({"speed":-1})", "ERR invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {R"({"speed":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
        {R"({"speed":0})", R"({"motions":[],"speed":0,"delay_tenths":0,"stagger":true})"},
        {R"({"stagger":1})",
         "ERR invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {R"({"loop":true})", animation},
        {R"({"speed":10,"speed":20})", "ERR duplicate field `speed` at line 1 column 19"},
        {R"([[],"none",1,2,true,0])", "ERR trailing characters at line 1 column 21",
         "ERR invalid length 6, expected 5 elements in sequence"},
    });
    // `motion` is read, kept, and never written.
    auto read = from_json<Animation>(R"({"motion":"bounce"})");
    // ASSERT ends the test on a failed read, so the lines below never dereference a result without
    // a value.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->motion, Motion::Bounce);
    // Equal to the default string, which also shows that reading `bounce` does not add it to
    // `motions`: that list is still empty.
    EXPECT_EQ(to_json(*read), animation);
}

TEST(DesignRecords, TextStyle) {
    // Only the size differs from the default, so this one string serves for the plain row and for
    // the row full of unknown keys.
    const std::string sized = text_style(48);
    // Keys match exactly: `Size` and ` size` are unknown, so they neither change the size nor
    // count as duplicates, and the nested value under `zzz` is skipped whole. Fields left out come
    // from the TextStyle defaults, which is why the stroke keeps width 6 and not the 0 of a bare
    // Stroke. Letter spacing is signed; size and line height are not. With 11 fields, the twelfth
    // array element at column 53 is the one refused.
    check_rows<TextStyle>({
        {R"({"size":48})", sized},
        {R"({"size":48,"Size":1," size":2,"zzz":{"a":[1,{"b":null}]}})", sized},
        {R"({"font":"inter","font":"inter"})", "ERR duplicate field `font` at line 1 column 22"},
        {R"({"letter_spacing":-3})",
         R"({"font":"luckiest_guy","weight":"normal","size":64,"fill":)" + fill +
             R"(,"stroke":{"width":6,"color":"#000000"},"shadow":)" + shadow +
             R"(,"align":"center","uppercase":true,"italic":false,"letter_spacing":-3,"line_height":100})"},
        {R"({"size":-1})", "ERR invalid value: integer `-1`, expected u32 at line 1 column 10"},
        {R"({"line_height":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
        {R"({"uppercase":1})",
         "ERR invalid type: integer `1`, expected a boolean at line 1 column 14"},
        {R"(["inter","bold"])",
         R"({"font":"inter","weight":"bold","size":64,"fill":)" + fill +
             R"(,"stroke":{"width":6,"color":"#000000"},"shadow":)" + shadow +
             R"(,"align":"center","uppercase":true,"italic":false,"letter_spacing":0,"line_height":100})"},
        {R"(["inter","bold",64,{},{},{},"left",true,false,0,100,1])",
         "ERR trailing characters at line 1 column 53",
         "ERR invalid length 12, expected 11 elements in sequence"},
        {R"({"font":"comic_sans"})",
         "ERR unknown variant `comic_sans`, expected one of `poppins`, `montserrat`, `inter`, "
         "`nunito`, `oswald`, `anton`, `bebas_neue`, `archivo_black`, `staatliches`, `russo_one`, "
         "`black_ops_one`, `bungee`, `luckiest_guy`, `titan_one`, `lilita_one`, `fredoka`, "
         "`bangers`, `chewy`, `sigmar_one`, `creepster`, `pacifico`, `lobster`, `caveat`, "
         "`permanent_marker`, `orbitron`, `audiowide`, `righteous`, `monoton`, `press_start2_p`, "
         "`roboto_mono` at line 1 column 20"},
        {R"("bold")",
         "ERR invalid type: string \"bold\", expected struct TextStyle at line 1 column 6"},
    });
    // Uppercase defaults to true, so an explicit false must win over the default and not be taken
    // for a missing key.
    auto upper = from_json<TextStyle>(R"({"uppercase":false})");
    ASSERT_TRUE(upper);
    EXPECT_FALSE(upper->uppercase);
}

// The `type` key may stand anywhere in the object, so the other keys are held back until it is
// known. That sets the order of errors: in `{"text":5,"type":"image"}` the unknown type is
// reported, not the bad text. A wrong field is found only after the whole object has been taken
// in, so `{"type":"text","text":5}` fails at column 24, the closing brace, and not at column 23
// where the 5 stands.
TEST(DesignRecords, ContentOnBothPaths) {
    // In the array form the first element is the type and the rest are the record's fields, so
    // `["gift",1,{},true,0]` counts 4 against 3. A numeric type is an index on the tree path only:
    // 1 gives `gift`, and 5 is outside 0 to 4. A key of another kind, such as `gift_id` on a text,
    // is skipped as unknown. Broken syntax wins over a wrong field: with the array cut off at
    // column 31, the earlier `"text":5` goes unreported, because the object never ends.
    check_rows<Content>({
        {R"({"type":"text"})", text_content},
        {R"({"text":"Top donateurs","type":"text"})",
         R"({"type":"text","text":"Top donateurs","style":)" + text_style() + "}"},
        {"{}", "ERR missing field `type` at line 1 column 2"},
        {"[]", "ERR missing field `type` at line 1 column 2"},
        {R"({"type":"image"})",
         "ERR unknown variant `image`, expected one of `text`, `gift`, `gift_grid`, `media`, "
         "`shape` at line 1 column 15"},
        {R"({"type":"text","type":"text"})", "ERR duplicate field `type` at line 1 column 21"},
        {R"({"type":"image","text":5})",
         "ERR unknown variant `image`, expected one of `text`, `gift`, `gift_grid`, `media`, "
         "`shape` at line 1 column 15"},
        {R"({"text":5,"type":"image"})",
         "ERR unknown variant `image`, expected one of `text`, `gift`, `gift_grid`, `media`, "
         "`shape` at line 1 column 24"},
        {R"({"type":"text","text":5})",
         "ERR invalid type: integer `5`, expected a string at line 1 column 24"},
        {R"({"type":"text","text":5,"type":"text"})",
         "ERR duplicate field `type` at line 1 column 30"},
        {R"({"type":1})",
         "ERR invalid type: integer `1`, expected variant identifier at line 1 column 9",
         R"({"type":"gift","gift_id":0,"outline":)" + stroke + R"(,"still":false})"},
        {R"({"type":5})",
         "ERR invalid type: integer `5`, expected variant identifier at line 1 column 9",
         "ERR invalid value: integer `5`, expected variant index 0 <= i < 5"},
        {R"(["gift",5655])",
         R"({"type":"gift","gift_id":5655,"outline":)" + stroke + R"(,"still":false})"},
        {R"(["text"])", text_content},
        {R"(["gift",1,{},true,0])",
         "ERR invalid length 4, expected 3 elements in sequence at line 1 column 20"},
        {R"("text")",
         "ERR invalid type: string \"text\", expected internally tagged enum Content at line 1 "
         "column 6"},
        {"5",
         "ERR invalid type: integer `5`, expected internally tagged enum Content at line 1 column "
         "1"},
        {"true",
         "ERR invalid type: boolean `true`, expected internally tagged enum Content at line 1 "
         "column 4"},
        {"null",
         "ERR invalid type: null, expected internally tagged enum Content at line 1 column 4"},
        {R"({"type":"gift","gift_id":-1})",
         R"({"type":"gift","gift_id":-1,"outline":)" + stroke + R"(,"still":false})"},
        {R"({"type":"gift","gift_id":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 45"},
        {R"({"type":"gift","gift_id":2.5})",
         "ERR invalid type: floating point `2.5`, expected i64 at line 1 column 29"},
        {R"({"type":"gift","outline":{"width":3}})",
         R"({"type":"gift","gift_id":0,"outline":{"width":3,"color":"#000000"},"still":false})"},
        {R"({"type":"text","gift_id":7})", text_content},
        {R"({"type":"text","text":5,"x":[1,)", "ERR EOF while parsing a value at line 1 column 31",
         "PARSE EOF while parsing a value at line 1 column 31"},
        {R"({"type":"text","text":"a","x":[1,)",
         "ERR EOF while parsing a value at line 1 column 33",
         "PARSE EOF while parsing a value at line 1 column 33"},
    });
    // A content is buffered on both paths, so its record takes a unit name's value as an empty
    // object from text too.
    const std::string video =
        R"({"type":"media","asset":"","kind":"video","fit":"contain","radius":0,"stroke":)" +
        stroke + R"(,"outline":)" + stroke + "}";
    // The expected text is given for both paths on purpose. Read directly from text, a unit name
    // with an empty object fails, as the `{"ellipse":{}}` row in UnitEnumsOnBothPaths shows;
    // inside a content the same form succeeds.
    check_rows<Content>({{R"({"type":"media","kind":{"video":{}}})", video, video}});
}

TEST(DesignRecords, ContentNestingCountsBufferedLevels) {
    // Builds a content with an unknown key that holds empty arrays, one inside the other. The text
    // before the first bracket is 22 characters long, which fixes the column of the error below.
    const auto nested = [](int levels) {
        return R"({"type":"text","deep":)" + std::string(levels, '[') + std::string(levels, ']') +
               "}";
    };
    // The object itself is one level, so 126 arrays make 127 levels, which still read. The unknown
    // key then leaves no trace in the result.
    EXPECT_EQ(text_path<Content>(nested(126)), text_content);
    // One more array makes 128 levels and fails at the last opening bracket: 22 + 127 = column
    // 149. The key is unknown, but its value still counts towards the limit.
    EXPECT_EQ(text_path<Content>(nested(127)), "ERR recursion limit exceeded at line 1 column 149");
}

TEST(DesignRecords, MediaAndShape) {
    // Stops right after `"asset":`, so each row adds the asset's value and goes on from there.
    const std::string media_head = R"({"type":"media","asset":)";
    // `substr(1)` drops the opening brace of a record so that its fields can follow the type. A
    // nested record that is given starts from its own type's defaults, not from those its owner
    // set: `"fill":{}` in a shape turns white at opacity 100, while a missing `fill` stays black
    // at 60. 4294967295 is the largest u32 and reads; -1 and 1.5 do not. An enum with two names
    // words its error as `a` or `b`, and one with three as a list after "one of".
    check_rows<Content>({
        {R"({"type":"shape"})", R"({"type":"shape",)" + shape.substr(1)},
        {R"({"type":"shape","fill":{}})", R"({"type":"shape","shape":"rectangle","fill":)" + fill +
                                              R"(,"stroke":)" + stroke +
                                              R"(,"radius":24,"shadow":)" + shadow + "}"},
        {R"({"type":"shape","shape":"ellipse","radius":0})",
         R"({"type":"shape","shape":"ellipse","fill":)" + shape_fill + R"(,"stroke":)" + stroke +
             R"(,"radius":0,"shadow":)" + shadow + "}"},
        {R"({"type":"shape","shape":"square"})",
         "ERR unknown variant `square`, expected `rectangle` or `ellipse` at line 1 column 33"},
        {R"({"type":"shape","radius":-1})",
         "ERR invalid value: integer `-1`, expected u32 at line 1 column 28"},
        {R"({"type":"shape","radius":1.5})",
         "ERR invalid type: floating point `1.5`, expected u32 at line 1 column 29"},
        {R"({"type":"media","radius":4294967295})",
         media_head + R"("","kind":"image","fit":"contain","radius":4294967295,"stroke":)" +
             stroke + R"(,"outline":)" + stroke + "}"},
        {R"({"type":"media"})", R"({"type":"media",)" + media.substr(1)},
        {R"({"type":"media","kind":"video","fit":"cover"})",
         media_head + R"("","kind":"video","fit":"cover","radius":0,"stroke":)" + stroke +
             R"(,"outline":)" + stroke + "}"},
        {R"({"type":"media","kind":"gif"})",
         "ERR unknown variant `gif`, expected one of `image`, `video`, `audio` at line 1 column "
         "29"},
        {R"(["media","clip.mp3","audio"])",
         media_head + R"("clip.mp3","kind":"audio","fit":"contain","radius":0,"stroke":)" + stroke +
             R"(,"outline":)" + stroke + "}"},
        {R"(["media","a","audio","cover",0,{},{},1])",
         "ERR invalid length 7, expected 6 elements in sequence at line 1 column 39"},
        {R"({"type":"media","asset":5})",
         "ERR invalid type: integer `5`, expected a string at line 1 column 26"},
        {R"({"type":"shape","shadow":{"enabled":true}})",
         R"({"type":"shape","shape":"rectangle","fill":)" + shape_fill + R"(,"stroke":)" + stroke +
             R"(,"radius":24,"shadow":{"enabled":true,"color":"#000000","opacity":70,"blur":8,"x":0,"y":4}})"},
        {R"({"type":"shape","text":"x","asset":1})", R"({"type":"shape",)" + shape.substr(1)},
    });
}

TEST(DesignRecords, GiftGrid) {
    // Leaves off after the comma, so that `grid_fields` or a changed copy of it can be added
    // directly.
    const std::string grid_head = R"({"type":"gift_grid",)";
    const std::string default_grid = grid_head + grid_fields;
    // Puts another list in place of the empty one: it skips the 10 characters of `"items":[]` at
    // the front of `grid_fields` and keeps the rest, starting at the comma.
    auto with_items = [&](const std::string& items) {
        return grid_head + R"("items":)" + items +
               grid_fields.substr(std::string(R"("items":[])").size());
    };
    // Expected for an item given as an object and for the same item given as `[5655,"x10"]`; the
    // row reads both in one list and gets this text twice.
    const std::string item_x10 =
        R"({"gift_id":5655,"text":"x10","color":"","dx":0,"dy":0,"hidden":false,"gift":)" +
        part_tweak + R"(,"label":)" + part_tweak + R"(,"style":null})";
    // The result of `[4,-4,150]`: the three values fill `dx`, `dy` and `scale` in that order, and
    // the rest stay at their defaults.
    const std::string shifted_part =
        R"({"dx":4,"dy":-4,"scale":150,"rotation":0,"hidden":false,"animation":null,"outline":null})";
    // Null is accepted only where a field is optional: the folder and an item's style take it,
    // while the grid's own style, gift outline and text animation, and an item's `gift`, refuse
    // it. `"style":{}` gives size 64 and stroke width 6, the TextStyle defaults, even on the grid,
    // where a missing style gives 32 and 5. A second `folder` key is a duplicate even though the
    // first was null, so a key counts as seen whatever its value. One bad item, such as 5655
    // between two good ones, fails the whole read.
    check_rows<Content>({
        {R"({"type":"gift_grid"})", default_grid},
        {R"({"type":"gift_grid","items":[{}]})", with_items("[" + grid_item + "]")},
        {R"({"type":"gift_grid","items":[{"gift_id":5655,"text":"x10"},[5655,"x10"]]})",
         with_items("[" + item_x10 + "," + item_x10 + "]")},
        {R"({"type":"gift_grid","items":[{"style":{}}]})",
         with_items("[" + grid_item.substr(0, grid_item.size() - 5) + text_style() + "}]")},
        {R"({"type":"gift_grid","items":[{"gift":[4,-4,150]}]})",
         with_items(R"([{"gift_id":0,"text":"","color":"","dx":0,"dy":0,"hidden":false,"gift":)" +
                    shifted_part + R"(,"label":)" + part_tweak + R"(,"style":null}])")},
        {R"({"type":"gift_grid","items":[{"gift":null}]})",
         "ERR invalid type: null, expected struct PartTweak at line 1 column 44"},
        {R"({"type":"gift_grid","items":[{"gift":{"scale":-1}}]})",
         "ERR invalid value: integer `-1`, expected u32 at line 1 column 52"},
        {R"({"type":"gift_grid","items":[{"gift":{"scale":1.5}}]})",
         "ERR invalid type: floating point `1.5`, expected u32 at line 1 column 53"},
        {R"({"type":"gift_grid","items":[{"label":{"outline":{"width":3},"rotation":-90,"dx":-12}}]})",
         with_items(
             R"([{"gift_id":0,"text":"","color":"","dx":0,"dy":0,"hidden":false,"gift":)" +
             part_tweak +
             R"(,"label":{"dx":-12,"dy":0,"scale":100,"rotation":-90,"hidden":false,"animation":null,"outline":{"width":3,"color":"#000000"}},"style":null}])")},
        {R"({"type":"gift_grid","style":{}})",
         grid_head +
             R"("items":[],"columns":6,"gift_size":140,"gap_x":16,"gap_y":18,"overlap":30,"style":)" +
             text_style() + R"(,"folder":null,"gift_outline":)" + stroke + R"(,"text_animation":)" +
             animation + R"(,"still_gifts":false})"},
        {R"({"type":"gift_grid","style":null})",
         "ERR invalid type: null, expected struct TextStyle at line 1 column 33"},
        {R"({"type":"gift_grid","gift_outline":null})",
         "ERR invalid type: null, expected struct Stroke at line 1 column 40"},
        {R"({"type":"gift_grid","text_animation":null})",
         "ERR invalid type: null, expected struct Animation at line 1 column 42"},
        {R"({"type":"gift_grid","folder":null})", default_grid},
        {R"({"type":"gift_grid","folder":3})",
         "ERR invalid type: integer `3`, expected a string at line 1 column 31"},
        {R"({"type":"gift_grid","columns":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 41"},
        {R"({"type":"gift_grid","gap_x":-1})",
         "ERR invalid value: integer `-1`, expected u32 at line 1 column 31"},
        {R"({"type":"gift_grid","items":{}})",
         "ERR invalid type: map, expected a sequence at line 1 column 31"},
        {R"({"type":"gift_grid","items":null})",
         "ERR invalid type: null, expected a sequence at line 1 column 33"},
        {R"({"type":"gift_grid","items":[{},5655,{}]})",
         "ERR invalid type: integer `5655`, expected struct GridItem at line 1 column 41"},
        {R"({"type":"gift_grid","items":[{"gift_id":9223372036854775808}]})",
         "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 62"},
        {R"({"type":"gift_grid","still_gifts":1})",
         "ERR invalid type: integer `1`, expected a boolean at line 1 column 36"},
        {R"({"type":"gift_grid","still":true})", default_grid},
        {R"({"type":"gift_grid","items":[],"items":[]})",
         "ERR duplicate field `items` at line 1 column 42"},
        {R"({"type":"gift_grid","folder":null,"folder":null})",
         "ERR duplicate field `folder` at line 1 column 48"},
        {R"(["gift_grid",[],4])",
         grid_head + R"("items":[],"columns":4,)" +
             grid_fields.substr(std::string(R"("items":[],"columns":6,)").size())},
        {R"(["gift_grid",[],1,2,3,4,5,{},null,{},{},false,0])",
         "ERR invalid length 12, expected 11 elements in sequence at line 1 column 48"},
    });
    // A folder given as a string is held as a value, unlike a null or missing one, which leaves
    // the optional empty. This looks at the field itself rather than at the written text.
    auto empty_folder = from_json<Content>(R"({"type":"gift_grid","folder":""})");
    ASSERT_TRUE(empty_folder);
    // `std::get` throws if the content holds another kind, so this line also checks that the type
    // led to a GiftGrid.
    EXPECT_EQ(std::get<GiftGrid>(empty_folder->value).folder, std::optional<std::string>(""));
}

TEST(DesignRecords, DesignsAndElements) {
    // `"background":{}` gives a solid fill, though a design without that key has kind `none`. An
    // array of four values sets id, name, width and height and leaves the rest at the design's
    // defaults. A wrong type is placed after a scalar but before an opening brace:
    // `"elements":null` fails at column 16, the end of the null, and `"elements":{}` at column 12,
    // the colon. An error inside an element, here a content without a type, fails the design.
    check_rows<Design>({
        {R"({"background":{}})",
         R"({"id":"","name":"Mon overlay","width":1150,"height":600,"background":)" + fill +
             R"(,"elements":[]})"},
        {R"(["d1","Promo",1920,1080])",
         R"({"id":"d1","name":"Promo","width":1920,"height":1080,"background":)" + no_fill +
             R"(,"elements":[]})"},
        {R"({"width":-1})", "ERR invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {R"({"width":1920.5})",
         "ERR invalid type: floating point `1920.5`, expected u32 at line 1 column 15"},
        {R"({"elements":null})", "ERR invalid type: null, expected a sequence at line 1 column 16"},
        {R"({"elements":{}})", "ERR invalid type: map, expected a sequence at line 1 column 12"},
        {R"({"elements":[],"elements":[]})", "ERR duplicate field `elements` at line 1 column 25"},
        {R"({"elements":[{"content":{"text":"a"}}]})",
         "ERR missing field `type` at line 1 column 36"},
        {R"(["","",0,0,{},[],7])", "ERR trailing characters at line 1 column 18",
         "ERR invalid length 7, expected 6 elements in sequence"},
        {R"({"elements":[{},{"opacity":256}]})",
         "ERR invalid value: integer `256`, expected u8 at line 1 column 30"},
        {R"("d1")", "ERR invalid type: string \"d1\", expected struct Design at line 1 column 4"},
    });
    // Designs in a list may mix the object and array forms. The second one fails at column 15 and
    // no partial list is returned. For `{}` the column is 0, since nothing has been consumed when
    // the wrong type is seen.
    check_rows<std::vector<Design>>({
        {"[]", "[]"},
        {"[{},[]]", "[" + design + "," + design + "]"},
        {R"([{},{"width":-1},{}])",
         "ERR invalid value: integer `-1`, expected u32 at line 1 column 15"},
        {"{}", "ERR invalid type: map, expected a sequence at line 1 column 0"},
    });
    // The written element up to its rotation. The rows add the tail of the default element, so
    // only the changed fields are spelled out.
    const std::string placed_head =
        R"({"id":"","name":"","x":-40,"y":-10,"w":200,"h":100,"rotation":-90,)";
    // The tail is found by the first `"opacity"` or `"rotation"` in the default element, which is
    // the element's own. Positions and rotation may be negative, and a width and height of 0 are
    // kept. The array with 11 values stops before the content, which stays the default text; a
    // thirteenth value exceeds the 12 fields.
    check_rows<Element>({
        {R"({"x":-40,"y":-10,"rotation":-90})",
         placed_head + element.substr(element.find(R"("opacity")"))},
        {R"({"opacity":256})", "ERR invalid value: integer `256`, expected u8 at line 1 column 14"},
        {R"({"w":0,"h":0})", R"({"id":"","name":"","x":0,"y":0,"w":0,"h":0,)" +
                                 element.substr(element.find(R"("rotation")"))},
        {R"(["","",0,0,200,100,0,100,false,false,{}])", element},
        {R"(["","",0,0,200,100,0,100,false,false,{},{"type":"text"},1])",
         "ERR trailing characters at line 1 column 57",
         "ERR invalid length 13, expected 12 elements in sequence"},
        {R"({"hidden":"no"})",
         "ERR invalid type: string \"no\", expected a boolean at line 1 column 14"},
        {"[1]", "ERR invalid type: integer `1`, expected a string at line 1 column 2"},
        {"5", "ERR invalid type: integer `5`, expected struct Element at line 1 column 1"},
    });
}

// A whole design, keys out of order and in both forms, reads alike on both paths and writes
// every key in declaration order.
TEST(DesignRecords, WholeDesignOnBothPaths) {
    // The elements between them mix the forms: a type after its style, an element and its content
    // as arrays, grid items in both forms, a media kind as an object with a null, and an animation
    // whose second array place sets `motion`. Width and height are left out and `extra` is
    // unknown, so defaults and skipping are covered too.
    constexpr std::string_view input = R"({
      "elements": [
        {"content": {"style": {"size": 20}, "type": "text", "text": "Salut"}, "id": "e1", "x": -5},
        ["e2", "Cadeau", 10, 20, 64, 64, 15, 80, false, true, {"motions": ["spin"]},
         ["gift", 5655, {"width": 2}, true]],
        {"id": "e3", "content": {"type": "gift_grid", "items": [[1, "x1"], {"gift_id": 2, "style": null}],
         "folder": "Roses"}},
        {"id": "e4", "content": ["media", "clip.mp4", {"video": null}, "cover"]},
        {"id": "e5", "content": {"type": "shape", "shape": "ellipse"}, "animation": [[], "glow"]}
      ],
      "name": "Live", "id": "d9", "background": ["gradient"], "extra": {"ignored": [1, 2, 3]}
    })";
    // The message is printed on failure because this input spans several lines, and the position
    // tells which part was refused.
    auto from_text = from_json<Design>(input);
    ASSERT_TRUE(from_text) << from_text.error().message;
    auto tree = parse(input);
    ASSERT_TRUE(tree);
    // The second path: the text is first parsed into a tree, and the record is then read from that
    // tree.
    auto from_tree = from_buffered<Design>(*tree);
    ASSERT_TRUE(from_tree) << from_tree.error().message;
    // Compares the records themselves, not their written text, which would hide a difference in
    // `motion`.
    EXPECT_EQ(*from_text, *from_tree);

    // A reference into `from_text`, which lives until the end of the test.
    const Design& d = *from_text;
    // ASSERT, not EXPECT, because the lines below index up to element 4.
    ASSERT_EQ(d.elements.size(), 5u);
    EXPECT_EQ(std::get<TextBox>(d.elements[0].content.value).style.size, 20u);
    EXPECT_EQ(std::get<GiftPicture>(d.elements[1].content.value).gift_id, 5655);
    EXPECT_EQ(std::get<GiftGrid>(d.elements[2].content.value).items.size(), 2u);
    EXPECT_EQ(std::get<Media>(d.elements[3].content.value).kind, MediaKind::Video);
    // The empty list in `[[], "glow"]` fills `motions`, so the name lands in `motion`.
    EXPECT_EQ(d.elements[4].animation.motion, Motion::Glow);
    // Written again, the design reads back to itself.
    EXPECT_EQ(from_json<Design>(to_json(d)).value().elements[4].animation.motion, Motion::None);
    // Writing drops `motion`, so what comes back has None where the input had Glow. The expected
    // copy is changed in that one field, and all others must survive the round trip.
    Design written = d;
    written.elements[4].animation.motion = Motion::None;
    EXPECT_EQ(from_json<Design>(to_json(d)).value(), written);
    // The first 50 characters end right after `"height":600`. The input gave the elements first
    // and the name before the id, so this shows that the written order does not follow the input.
    EXPECT_EQ(to_json(d).substr(0, 50), R"({"id":"d9","name":"Live","width":1150,"height":600)");
}

TEST(DesignRecords, UnitEnumsOnBothPaths) {
    // A unit name is a string, or an object with that one key and a null. Spaces between tokens
    // are fine, but those inside the quotes are part of the name. On the text path the name is
    // checked before its value, so `{"bogus":5}` reports the name, and a second key is noticed
    // only after the first pair, at column 13. The tree path counts the keys first. `PARSE` in the
    // third string marks malformed input that failed while the tree was being built, before the
    // enum was read.
    check_rows<FillKind>({
        {R"("solid")", R"("solid")"},
        {R"({"solid":null})", R"("solid")"},
        {R"( { "solid" : null } )", R"("solid")"},
        {R"("Solid")",
         "ERR unknown variant `Solid`, expected one of `none`, `solid`, `gradient` at line 1 "
         "column 7"},
        {R"(" solid")",
         "ERR unknown variant ` solid`, expected one of `none`, `solid`, `gradient` at line 1 "
         "column 8"},
        {R"("solid ")",
         "ERR unknown variant `solid `, expected one of `none`, `solid`, `gradient` at line 1 "
         "column 8"},
        {"1", "ERR expected value at line 1 column 1",
         "ERR invalid type: integer `1`, expected string or map"},
        {"null", "ERR expected value at line 1 column 1",
         "ERR invalid type: null, expected string or map"},
        {R"(["solid"])", "ERR expected value at line 1 column 1",
         "ERR invalid type: sequence, expected string or map"},
        {"{}", "ERR expected value at line 1 column 2",
         "ERR invalid value: map, expected map with a single key"},
        {R"({"solid":null,"none":null})", "ERR expected value at line 1 column 13",
         "ERR invalid value: map, expected map with a single key"},
        {R"({"bogus":5})",
         "ERR unknown variant `bogus`, expected one of `none`, `solid`, `gradient` at line 1 "
         "column 8"},
        {R"({"solid":5})", "ERR invalid type: integer `5`, expected unit at line 1 column 10"},
        {R"({"solid":nul})", "ERR expected ident at line 1 column 13",
         "PARSE expected ident at line 1 column 13"},
        {R"({"solid" null})", "ERR expected `:` at line 1 column 10",
         "PARSE expected `:` at line 1 column 10"},
        {R"({"solid":null)", "ERR EOF while parsing an object at line 1 column 13",
         "PARSE EOF while parsing an object at line 1 column 13"},
        {R"({"solid")", "ERR EOF while parsing an object at line 1 column 8",
         "PARSE EOF while parsing an object at line 1 column 8"},
        {"{", "ERR EOF while parsing an object at line 1 column 1",
         "PARSE EOF while parsing an object at line 1 column 1"},
        {R"({"solid":)", "ERR EOF while parsing a value at line 1 column 9",
         "PARSE EOF while parsing a value at line 1 column 9"},
        {"", "ERR EOF while parsing a value at line 1 column 0",
         "PARSE EOF while parsing a value at line 1 column 0"},
    });
    // An empty object passes for the missing value on the tree path but not on the text path. With
    // two unknown keys the paths also disagree: text stops at the first name, `left`, while the
    // tree rejects the map for its number of keys.
    check_rows<ShapeKind>({
        {R"({"ellipse":{}})", "ERR invalid type: map, expected unit at line 1 column 11",
         R"("ellipse")"},
        {R"("Solid")",
         "ERR unknown variant `Solid`, expected `rectangle` or `ellipse` at line 1 column 7"},
        {R"({"left":null,"right":null})",
         "ERR unknown variant `left`, expected `rectangle` or `ellipse` at line 1 column 7",
         "ERR invalid value: map, expected map with a single key"},
    });
    check_rows<MediaKind>({
        {R"({"image":5})", "ERR invalid type: integer `5`, expected unit at line 1 column 10"},
    });
    // The same input as in the ShapeKind row, but here `left` is a valid name, so the text path
    // gets past it and its null and fails at column 12, where the object should have closed.
    check_rows<Align>({
        {R"({"left":null,"right":null})", "ERR expected value at line 1 column 12",
         "ERR invalid value: map, expected map with a single key"},
    });
    // The position in this list is the expected value of the enumerator, so the names must stand
    // in the order of `Motion`: `none` is 0, `pulse` is 2, `drift` is 12. A motion added to the
    // enum is covered by this loop only once it is listed here too.
    constexpr std::array<std::string_view, 13> motions = {
        "none", "float", "pulse",   "bounce", "swing",     "shake", "spin",
        "glow", "blink", "rainbow", "wobble", "heartbeat", "drift"};
    for (std::size_t i = 0; i < motions.size(); ++i) {
        SCOPED_TRACE(motions[i]);
        // The quotes are added because the reader takes JSON text, in which a bare name would not
        // be a string.
        auto read = from_json<Motion>("\"" + std::string(motions[i]) + "\"");
        // Leaves the test at the first name that does not read; the trace above says which one it
        // was.
        ASSERT_TRUE(read);
        EXPECT_EQ(static_cast<std::size_t>(*read), i);
    }
}

}  // namespace
