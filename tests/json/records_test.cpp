// Record, unit enum and union declarations, read on both paths and written back.
#include "json/record.hpp"
#include "model/designs.hpp"
#include "model/server.hpp"
#include "model/widgets_games.hpp"
#include "support/record_rows.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace brivol;
using namespace brivol::json;
using namespace brivol::testing_support;

namespace {

// A record whose first fields are defaulted and whose last is required.
struct Mixed {
    // The initial values are what a defaulted field takes when its key is absent: `{"c":true}`
    // reads as 7, `x` and true. `c` has one too, but no `defaulted` rule, so leaving it out is an
    // error.
    std::uint32_t a = 7;
    std::string b = "x";
    bool c = false;
};
BRIVOL_RECORD(Mixed, Strict, a, b, c)
BRIVOL_RULES(Mixed, defaulted(&Mixed::a), defaulted(&Mixed::b))

// Every integer width, a float, a map and a C++ keyword as a key.
struct Numbers {
    // Under `Settings` any key may be left out and its field keeps the value given here, so a row
    // can set one field and show the rest at zero. `default_` is read and written as `default`,
    // without the underscore that C++ needs.
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
    std::map<std::string, std::uint32_t> counts;
    bool default_ = false;
};
BRIVOL_RECORD(Numbers, Settings, u8, u32, u64, i32, i64, f64, counts, default_)

// A record holding a nested record whose preset differs from the nested type's own default.
struct Panel {
    // Here `Fill` is none, black, with angle and opacity 0, where its own defaults are solid,
    // white, 90 and 100; the gap shows which of the two a row started from.
    Fill background{FillKind::None, "#000000", "#000000", 0, 0};
    std::string title = "Panneau";
};
BRIVOL_RECORD(Panel, Settings, background, title)

// Aliases and write rules.
struct Session {
    std::string id;
    std::optional<std::string> owner;
    std::string cache;
};
// `cache` is never written, so it must also be defaulted: otherwise the text `to_json` gives for a
// session would lack a required key and could not be read back.
BRIVOL_RECORD(Session, Strict, id, owner, cache)
BRIVOL_RULES(Session, alias(&Session::id, "session_id"), omitted_when_none(&Session::owner),
             never_written(&Session::cache), defaulted(&Session::cache))

enum class Side : std::uint8_t { Left, Right };
// Names follow the order of the enumerators. Aliases are read but never written, and may be listed
// in any order, as the error text groups them under their name: `droite` stands first in the list
// but is shown last, after `right`.
BRIVOL_ENUM(Side, "left", "right")
BRIVOL_ENUM_ALIASES(Side, {"droite", Side::Right}, {"gauche", Side::Left},
                    {"izquierda", Side::Left})

// A union tagged inside whose variant holds a unit enum.
struct Paint {
    struct Plain {};
    struct Filled {
        // Both fields accept a name or a one-key object, and both have defaults, so
        // `{"type":"filled"}` alone is complete.
        FillKind kind = FillKind::Solid;
        Side side = Side::Left;
    };
    std::variant<Plain, Filled> value;
};
BRIVOL_RECORD(Paint::Plain, Strict)
BRIVOL_RECORD(Paint::Filled, Settings, kind, side)
BRIVOL_TAGGED(Paint, "type", "plain", "filled")

// A request family whose variants' faults carry no position.
struct Request {
    // The rule `unpositioned_variant_errors` splits the faults in two. A bad `id` inside `Rename`
    // is reported without line and column, while a missing or unknown `type` belongs to the union
    // itself and keeps them, such as column 14 for `{"type":"nope","id":1}`.
    struct Rename {
        std::uint64_t id;
        std::string name;
    };
    struct Logout {};
    // The tag names are matched to these alternatives by position, `rename` first, so the two
    // lists must stay in the same order.
    std::variant<Rename, Logout> value;
};
BRIVOL_RECORD(Request::Rename, Strict, id, name)
BRIVOL_RECORD(Request::Logout, Strict)
BRIVOL_TAGGED(Request, "type", "rename", "logout")
BRIVOL_RULES(Request, unpositioned_variant_errors)

// A union with its tag beside its content, one variant of each shape.
struct Envelope {
    // A payload type puts its `value` straight under `data`, with no object around it: 5 is
    // written as `{"type":"counter","data":5}`. `Run`, a record, is written there as an object
    // with its own keys.
    struct Counter {
        std::int64_t value;
    };
    struct Skip {};
    struct Best {
        // An optional payload lets `data` be left out or null; both read as none and are written
        // as null.
        std::optional<TikTokProfile> value;
    };
    struct Run {
        std::string id;
    };
    struct Views {
        std::map<std::string, std::uint32_t> value;
    };
    struct Status {
        LiveStatus value;
    };
    std::variant<Counter, Skip, Best, Run, Views, Status> value;
};
BRIVOL_PAYLOAD(Envelope::Counter, value)
BRIVOL_RECORD(Envelope::Skip, Strict)
BRIVOL_PAYLOAD(Envelope::Best, value)
BRIVOL_RECORD(Envelope::Run, Strict, id)
BRIVOL_PAYLOAD(Envelope::Views, value)
BRIVOL_PAYLOAD(Envelope::Status, value)
BRIVOL_ADJACENT(Envelope, "type", "data", "counter", "skip", "best", "run", "views", "status")

BRIVOL_COMPILE(Mixed, Numbers, Panel, Session, Side, Paint::Plain, Paint::Filled, Paint,
               Request::Rename, Request::Logout, Request, Envelope::Skip, Envelope::Run, Envelope)

}  // namespace

namespace {

// The text after one to three random edits: a byte replaced from `alphabet`, or removed.
std::string mutated(std::string text, std::mt19937& rng, std::string_view alphabet) {
    // The limit is drawn again at each pass, so there are one to three edits: the first is
    // certain, the second follows in about two cases of three and the third, after that, in one of
    // three. Each draw advances `rng`, so drawing the limit once would change all the texts that
    // follow.
    for (int e = 0; e < 1 + static_cast<int>(rng() % 3); ++e) {
        // Dividing by the size needs a text that is not empty; three removals at most leave the
        // long seeds well clear of that.
        std::size_t pos = rng() % text.size();
        if (rng() % 2)
            text[pos] = alphabet[rng() % alphabet.size()];
        else
            text.erase(pos, 1);
    }
    return text;
}

// `avatar` is optional: absent or null, it is written as null, so both forms of input share this
// result.
constexpr std::string_view profile_ok =
    R"({"user_id":5,"username":"a","nickname":"b","avatar":null})";

TEST(Records, ObjectAndArrayForms) {
    // The array form takes the fields in declaration order and needs all four, so `[5,"a","b"]`
    // fails though the object form may omit `avatar`. With one element too many the two paths
    // differ: the text path stops at the fifth, column 17, without knowing how many follow, while
    // the tree path holds the whole array and can report length 5. A missing field is placed at
    // the closing brace, a repeated one at the end of its second key.
    check_rows<TikTokProfile>({
        {R"({"user_id":5,"username":"a","nickname":"b"})", profile_ok},
        {R"({"nickname":"b","zzz":{"deep":[1,{"x":null}]},"username":"a","user_id":5})",
         profile_ok},
        {R"({"user_id":5,"user\u006eame":"a","nickname":"b"})", profile_ok},
        {R"([5,"a","b",null])", profile_ok},
        {R"([5,"a","b","p"])", R"({"user_id":5,"username":"a","nickname":"b","avatar":"p"})"},
        {R"([5,"a","b"])",
         "ERR invalid length 3, expected struct TikTokProfile with 4 elements at line 1 column 11"},
        {R"([5,"a","b",null,1])", "ERR trailing characters at line 1 column 17",
         "ERR invalid length 5, expected 4 elements in sequence"},
        {R"([5,"a","b",null,])", "ERR trailing comma at line 1 column 17",
         "PARSE trailing comma at line 1 column 17"},
        {R"({"user_id":5,"username":"a","username":"a","nickname":"b"})",
         "ERR duplicate field `username` at line 1 column 38"},
        {R"({"user_id":5})", "ERR missing field `username` at line 1 column 13"},
        {R"({"user_id":5,"Username":"a","nickname":"b"})",
         "ERR missing field `username` at line 1 column 43"},
        {R"({"user_id":5," username":"a","nickname":"b"})",
         "ERR missing field `username` at line 1 column 44"},
        {R"({"user_id":5,"username":"a","nickname":"b","avatar":nul})",
         "ERR expected ident at line 1 column 56", "PARSE expected ident at line 1 column 56"},
        {R"({"user_id":5,"username":null,"nickname":"b"})",
         "ERR invalid type: null, expected a string at line 1 column 28"},
        {R"("x")",
         "ERR invalid type: string \"x\", expected struct TikTokProfile at line 1 column 3"},
        {"true",
         "ERR invalid type: boolean `true`, expected struct TikTokProfile at line 1 column 4"},
        {"null", "ERR invalid type: null, expected struct TikTokProfile at line 1 column 4"},
    });
}

// Keys are first matched in declaration order at the cursor; any other spelling, order or
// repetition takes the general path, with the same outcome.
TEST(Records, KeysInAnyOrderAndSpellingReadAlike) {
    // `user` is shorter than the expected key and `username_` longer, so a match that stops early
    // or does not look for the closing quote would take them for `username`. Both must be skipped
    // as unknown. The repeated `user_id` at the end, after every field has been read, shows that
    // duplicates are still looked for then.
    check_rows<TikTokProfile>({
        {R"({"user_id":5,"user":"x","username":"a","nickname":"b"})", profile_ok},
        {R"({ "user_id" : 5 , "username":"a","nickname" :"b"})", profile_ok},
        {"{\"user_id\":5,\n\"username\":\"a\",\t\"nickname\":\"b\"}", profile_ok},
        {R"({"user_id":5,"username":"a","nick\u006eame":"b","avatar":null})", profile_ok},
        {R"({"username":"a","user_id":5,"nickname":"b"})", profile_ok},
        {R"({"user_id":5,"username_":"a","nickname":"b"})",
         "ERR missing field `username` at line 1 column 44"},
        {R"({"user_id":5,"user_id":6})", "ERR duplicate field `user_id` at line 1 column 22"},
        {R"({"user_id":5,"username":"a","nickname":"b","avatar":null,"user_id":5})",
         "ERR duplicate field `user_id` at line 1 column 66"},
        {R"({"user_id":5,"username")", "ERR EOF while parsing an object at line 1 column 23",
         "PARSE EOF while parsing an object at line 1 column 23"},
        {R"({"user_id":5,"usern)", "ERR EOF while parsing a string at line 1 column 19",
         "PARSE EOF while parsing a string at line 1 column 19"},
        {R"({"user_id":5,"username":"a","nickname":"b",})",
         "ERR trailing comma at line 1 column 44", "PARSE trailing comma at line 1 column 44"},
        {R"({"user_id":5"username":"a"})", "ERR expected `,` or `}` at line 1 column 13",
         "PARSE expected `,` or `}` at line 1 column 13"},
    });
    // The alias fills the field `id`, so the later `id` is the duplicate, and the output has the
    // main key alone.
    check_rows<Session>({
        {R"({"session_id":"x","owner":"o"})", R"({"id":"x","owner":"o"})"},
        {R"({"session_id":"x","id":"y"})", "ERR duplicate field `id` at line 1 column 22"},
    });
    // A wrong letter is placed where it stands, column 3 in `trUe` and 5 in `falsy`. A list where
    // a bool is due is refused before its bracket is read, hence column 0.
    check_rows<bool>({
        {"true", "true"},
        {"false", "false"},
        {"tru", "ERR EOF while parsing a value at line 1 column 3",
         "PARSE EOF while parsing a value at line 1 column 3"},
        {"fals", "ERR EOF while parsing a value at line 1 column 4",
         "PARSE EOF while parsing a value at line 1 column 4"},
        {"falsy", "ERR expected ident at line 1 column 5",
         "PARSE expected ident at line 1 column 5"},
        {"trUe", "ERR expected ident at line 1 column 3",
         "PARSE expected ident at line 1 column 3"},
        {"[true]", "ERR invalid type: sequence, expected a boolean at line 1 column 0"},
    });
}

TEST(Records, ShortArraysNameTheMissingFieldsPosition) {
    // The length in the message is the index of the first field that is missing and has no
    // default, not the number of elements given. `a` and `b` have defaults, so `[]` and `[1]` both
    // stop at `c`, index 2, and both report length 2.
    check_rows<Mixed>({
        {"[]", "ERR invalid length 2, expected struct Mixed with 3 elements at line 1 column 2"},
        {"[1]", "ERR invalid length 2, expected struct Mixed with 3 elements at line 1 column 3"},
        {"[1,\"y\",true]", R"({"a":1,"b":"y","c":true})"},
        {R"({"c":true})", R"({"a":7,"b":"x","c":true})"},
        {R"({"a":null,"c":true})", "ERR invalid type: null, expected u32 at line 1 column 9"},
        {R"({"b":"y"})", "ERR missing field `c` at line 1 column 9"},
    });
}

TEST(Records, IntegersFloatsAndMaps) {
    // Which message comes out depends on how the number was read. 4294967296 is an integer too
    // large for u32, an invalid value; 18446744073709551616 is past 64 bits and already a float,
    // so u64 calls it an invalid type, as it does `1.0`, `1e3` and `-0`. A float field does take
    // an integer, 3 becoming 3.0. In a map, unlike a record, a repeated key is no fault: the last
    // value wins, `b` ending as 3, and keys are written sorted.
    check_rows<Numbers>({
        {R"({"u64":18446744073709551615})",
         R"({"u8":0,"u32":0,"u64":18446744073709551615,"i32":0,"i64":0,"f64":0.0,"counts":{},"default":false})"},
        {R"({"u64":18446744073709551616})",
         "ERR invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column "
         "27"},
        {R"({"u64":1e16})",
         "ERR invalid type: floating point `1e+16`, expected u64 at line 1 column 11"},
        {R"({"u64":1e15})",
         "ERR invalid type: floating point `1000000000000000.0`, expected u64 at line 1 column 11"},
        {R"({"u64":0.00001})",
         "ERR invalid type: floating point `0.00001`, expected u64 at line 1 column 14"},
        {R"({"u64":1E-7})",
         "ERR invalid type: floating point `1e-7`, expected u64 at line 1 column 11"},
        {R"({"u64":5e-324})",
         "ERR invalid type: floating point `5e-324`, expected u64 at line 1 column 13"},
        {R"({"f64":1e-7})",
         R"({"u8":0,"u32":0,"u64":0,"i32":0,"i64":0,"f64":1e-7,"counts":{},"default":false})"},
        {R"({"f64":-12345678901234567890})",
         R"({"u8":0,"u32":0,"u64":0,"i32":0,"i64":0,"f64":-1.2345678901234567e+19,"counts":{},"default":false})"},
        {R"({"u64":-1})", "ERR invalid value: integer `-1`, expected u64 at line 1 column 9"},
        {R"({"u64":1.0})",
         "ERR invalid type: floating point `1.0`, expected u64 at line 1 column 10"},
        {R"({"u64":1e3})",
         "ERR invalid type: floating point `1000.0`, expected u64 at line 1 column 10"},
        {R"({"u64":-0})",
         "ERR invalid type: floating point `-0.0`, expected u64 at line 1 column 9"},
        {R"({"u64":"5"})", "ERR invalid type: string \"5\", expected u64 at line 1 column 10"},
        {R"({"u32":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {R"({"u8":256})", "ERR invalid value: integer `256`, expected u8 at line 1 column 9"},
        {R"({"i32":-2147483649})",
         "ERR invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
        {R"({"i64":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
        {R"({"i64":-9223372036854775808,"f64":3,"default":true})",
         R"({"u8":0,"u32":0,"u64":0,"i32":0,"i64":-9223372036854775808,"f64":3.0,"counts":{},"default":true})"},
        {R"({"f64":"3"})", "ERR invalid type: string \"3\", expected f64 at line 1 column 10"},
        {R"({"default":1})",
         "ERR invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {R"({"counts":{"b":1,"a":2,"b":3,"ab":4}})",
         R"({"u8":0,"u32":0,"u64":0,"i32":0,"i64":0,"f64":0.0,"counts":{"a":2,"ab":4,"b":3},"default":false})"},
        {R"({"counts":[]})", "ERR invalid type: sequence, expected a map at line 1 column 10"},
        {R"({"counts":{"a":-1}})",
         "ERR invalid value: integer `-1`, expected u32 at line 1 column 17"},
    });
}

TEST(Records, FixedArrays) {
    // `scores` takes exactly two elements: one is refused at the closing bracket, and a third
    // stops the text path as soon as it is met, while the tree path reports length 3. The
    // enclosing record is laxer, since its fields have defaults: `[1,"running"]` leaves out the
    // last three.
    check_rows<BattleStatus>({
        {R"({"scores":[7,9]})",
         R"({"id":0,"phase":"idle","remaining_ms":0,"total_ms":0,"scores":[7,9]})"},
        {R"({"scores":[7]})",
         "ERR invalid length 1, expected an array of length 2 at line 1 column 13"},
        {R"({"scores":[7,9,11]})", "ERR trailing characters at line 1 column 16",
         "ERR invalid length 3, expected 2 elements in sequence"},
        {R"({"scores":{}})",
         "ERR invalid type: map, expected an array of length 2 at line 1 column 10"},
        {R"([1,"running"])",
         R"({"id":1,"phase":"running","remaining_ms":0,"total_ms":0,"scores":[0,0]})"},
    });
}

TEST(Records, RecordDefaultsAndNestedRecords) {
    // An array may stop early, and the fields after its end keep their defaults, but it may not
    // run past the five fields. Opacity 255 is read as given, above the default of 100: no such
    // limit is applied at this stage. An unknown key may be repeated, as `x` is.
    check_rows<Fill>({
        {"{}", R"({"kind":"solid","color":"#FFFFFF","color2":"#FF3B6B","angle":90,"opacity":100})"},
        {"[]", R"({"kind":"solid","color":"#FFFFFF","color2":"#FF3B6B","angle":90,"opacity":100})"},
        {R"(["gradient","#000000"])",
         R"({"kind":"gradient","color":"#000000","color2":"#FF3B6B","angle":90,"opacity":100})"},
        {R"(["none","a","b",1,2,3])", "ERR trailing characters at line 1 column 21",
         "ERR invalid length 6, expected 5 elements in sequence"},
        {R"({"opacity":255,"x":[[1]],"x":2})",
         R"({"kind":"solid","color":"#FFFFFF","color2":"#FF3B6B","angle":90,"opacity":255})"},
        {R"({"kind":"Solid"})",
         "ERR unknown variant `Solid`, expected one of `none`, `solid`, `gradient` at line 1 "
         "column 15"},
    });
    check_rows<TimerStatus>({{R"([1,2,3])", "ERR trailing characters at line 1 column 6",
                              "ERR invalid length 3, expected 2 elements in sequence"}});
    // An absent nested record keeps the enclosing preset; a present one starts from its own.
    check_rows<Panel>({
        {R"({"title":"t"})",
         R"({"background":{"kind":"none","color":"#000000","color2":"#000000","angle":0,"opacity":0},"title":"t"})"},
        {R"({"background":{}})",
         R"({"background":{"kind":"solid","color":"#FFFFFF","color2":"#FF3B6B","angle":90,"opacity":100},"title":"Panneau"})"},
        {R"({"background":{"angle":5}})",
         R"({"background":{"kind":"solid","color":"#FFFFFF","color2":"#FF3B6B","angle":5,"opacity":100},"title":"Panneau"})"},
        {R"({"background":null})",
         "ERR invalid type: null, expected struct Fill at line 1 column 18"},
    });
}

TEST(Records, UnitEnums) {
    // Shared result of the rows that read as `running`; every other field is at its default.
    constexpr std::string_view idle =
        R"({"id":0,"phase":"running","remaining_ms":0,"total_ms":0,"scores":[0,0]})";
    // A unit value is a plain name or an object with that name as its one key. Under it the text
    // path wants null, while the tree path also takes an empty object, so `{"running":{}}` passes
    // there alone. On a value of the wrong kind the text path says only `expected value`, where
    // the tree path names what it found. The name is looked up before the content is judged: in
    // `{"nope":5}` the unknown name is reported, not the 5.
    check_rows<BattleStatus>({
        {R"({"phase":"running"})", idle},
        {R"({"phase":{"running":null}})", idle},
        {R"({"phase":{"running":{}}})", "ERR invalid type: map, expected unit at line 1 column 20",
         idle},
        {R"({"phase":{"running":1}})",
         "ERR invalid type: integer `1`, expected unit at line 1 column 21"},
        {R"({"phase":"Running"})",
         "ERR unknown variant `Running`, expected one of `idle`, `running`, `result` at line 1 "
         "column 18"},
        {R"({"phase":{"idle":null,"running":null}})", "ERR expected value at line 1 column 21",
         "ERR invalid value: map, expected map with a single key"},
        {R"({"phase":{}})", "ERR expected value at line 1 column 11",
         "ERR invalid value: map, expected map with a single key"},
        {R"({"phase":1})", "ERR expected value at line 1 column 10",
         "ERR invalid type: integer `1`, expected string or map"},
        {R"({"phase":null})", "ERR expected value at line 1 column 10",
         "ERR invalid type: null, expected string or map"},
        {R"({"phase":["running"]})", "ERR expected value at line 1 column 10",
         "ERR invalid type: sequence, expected string or map"},
        {R"({"phase":{5:null}})", "ERR key must be a string at line 1 column 11",
         "PARSE key must be a string at line 1 column 11"},
        {R"({"phase":{ true:null}})", "ERR key must be a string at line 1 column 12",
         "PARSE key must be a string at line 1 column 12"},
        {R"({"phase":{)", "ERR EOF while parsing an object at line 1 column 10",
         "PARSE EOF while parsing an object at line 1 column 10"},
        {R"({"phase":{"nope":5}})",
         "ERR unknown variant `nope`, expected one of `idle`, `running`, `result` at line 1 column "
         "16"},
    });
    // A category may be given by position on the tree path only.
    constexpr std::string_view event =
        R"({"method":"m","summary":"s","received_at_ms":1,"data":"d","category":)";
    // `event` breaks off after `"category":`, so each check adds a value and the closing brace.
    EXPECT_EQ(text_path<LiveEvent>(std::string(event) + "3}"),
              "ERR expected value at line 1 column 70");
    // Index 3 picks the fourth category in declaration order, `follow`. `user` and `amount`,
    // absent from the text, come out as null.
    EXPECT_EQ(
        tree_path<LiveEvent>(std::string(event) + "3}"),
        R"({"category":"follow","method":"m","user":null,"summary":"s","amount":null,"received_at_ms":1,"data":"d"})");
    EXPECT_EQ(tree_path<LiveEvent>(std::string(event) + "10}"),
              "ERR invalid value: integer `10`, expected variant index 0 <= i < 10");
    // Aliases read like the name, and the unknown-variant text lists each right after its name.
    check_rows<Side>({
        {R"("gauche")", R"("left")"},
        {R"({"gauche":null})", R"("left")"},
        {R"("izquierda")", R"("left")"},
        {R"("droite")", R"("right")"},
        {R"("middle")",
         "ERR unknown variant `middle`, expected one of `left`, `gauche`, `izquierda`, `right`, "
         "`droite` at line 1 column 8"},
        {R"({"Gauche":null})",
         "ERR unknown variant `Gauche`, expected one of `left`, `gauche`, `izquierda`, `right`, "
         "`droite` at line 1 column 9"},
    });
}

TEST(Records, FloatsOutOfRangeOnBothPaths) {
    const std::string tiny = "0." + std::string(323, '0') + "1";   // 1e-324
    const std::string huge = "1" + std::string(310, '0') + "e-1";  // 1e309
    constexpr std::string_view zero =
        R"({"u8":0,"u32":0,"u64":0,"i32":0,"i64":0,"f64":0.0,"counts":{},"default":false})";
    // `tiny` rounds to zero rather than failing, and the second check shows that the tree path
    // gives the same. With a minus the zero keeps its sign.
    EXPECT_EQ(text_path<Numbers>(R"({"f64":)" + tiny + "}"), zero);
    EXPECT_EQ(tree_path<Numbers>(R"({"f64":)" + tiny + "}"), zero);
    EXPECT_EQ(text_path<Numbers>(R"({"f64":-)" + tiny + "}"),
              R"({"u8":0,"u32":0,"u64":0,"i32":0,"i64":0,"f64":-0.0,"counts":{},"default":false})");
    // Underflow is still a float, which no integer field takes.
    EXPECT_EQ(text_path<Numbers>(R"({"u32":)" + tiny + "}"),
              "ERR invalid type: floating point `0.0`, expected u32 at line 1 column 333");
    // Same fault, but without a position. On the text path it was column 333, the last digit: 7
    // bytes of `{"u32":` and 326 of number.
    EXPECT_EQ(tree_path<Numbers>(R"({"u32":)" + tiny + "}"),
              "ERR invalid type: floating point `0.0`, expected u32");
    EXPECT_EQ(text_path<Numbers>(R"({"f64":)" + huge + "}"),
              "ERR number out of range at line 1 column 321");
    // `PARSE` marks a text that never became a tree: the number is refused while parsing, before
    // any field is looked at.
    EXPECT_EQ(tree_path<Numbers>(R"({"f64":)" + huge + "}"),
              "PARSE number out of range at line 1 column 321");
    // Skipped under an unknown key, the number is judged the same way.
    EXPECT_EQ(text_path<Numbers>(R"({"x":)" + huge + "}"),
              "ERR number out of range at line 1 column 319");
    EXPECT_EQ(text_path<Numbers>(R"({"x":)" + tiny + R"(,"f64":1e-400})"), zero);
}

TEST(Records, ScalarsAndContainersReadLikeRecords) {
    // A type that is not a record can be the whole text. Anything but white space after it is
    // refused, as for a record.
    check_rows<std::string>({
        {R"("caf\u00e9 \"x\"")", "\"caf\xc3\xa9 \\\"x\\\"\""},
        {"5", "ERR invalid type: integer `5`, expected a string at line 1 column 1"},
        {"\"a\" 1", "ERR trailing characters at line 1 column 5",
         "PARSE trailing characters at line 1 column 5"},
    });
    check_rows<bool>({
        {" true ", "true"},
        {"1", "ERR invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {R"("true")", "ERR invalid type: string \"true\", expected a boolean at line 1 column 6"},
    });
    // Scalars are placed at their last byte, so 4294967296 fails at column 10. 4294967295 is the
    // largest u32.
    check_rows<std::uint32_t>({
        {"4294967295", "4294967295"},
        {"4294967296", "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"1e16", "ERR invalid type: floating point `1e+16`, expected u32 at line 1 column 4"},
    });
    check_rows<double>({
        {"3", "3.0"},
        {"-2.5E-7", "-2.5e-7"},
        {"null", "ERR invalid type: null, expected f64 at line 1 column 4"},
    });
    // A fault in an element is placed at the element, column 6 here, while a wrong container is
    // refused before its first byte is read, at column 0.
    check_rows<std::vector<std::string>>({
        {R"(["a","b"])", R"(["a","b"])"},
        {"[]", "[]"},
        {R"(["a",1])", "ERR invalid type: integer `1`, expected a string at line 1 column 6"},
        {"{}", "ERR invalid type: map, expected a sequence at line 1 column 0"},
    });
    // Null stands for none here; any other value is judged as an i64, and the message says so
    // without mention of the option.
    check_rows<std::optional<std::int64_t>>({
        {"null", "null"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"true", "ERR invalid type: boolean `true`, expected i64 at line 1 column 4"},
    });
    check_rows<std::map<std::string, bool>>({
        {R"({"b":true,"a":false,"b":false})", R"({"a":false,"b":false})"},
        {R"({"a":null})", "ERR invalid type: null, expected a boolean at line 1 column 9"},
    });
}

TEST(Records, UnionsTaggedInside) {
    // The tag may stand anywhere, so fields met before it have to wait until the variant is known.
    // Which keys count depends on that variant: `username` under `disconnected` is unknown, and
    // its odd value is skipped. In the array form the tag comes first and is not counted, so
    // `["connecting"]` has length 0. A fault in the tag is placed at the tag, but one in a
    // variant's field at the end of the union: the 5 given as `room_id` is column 47 and the
    // message says 48.
    check_rows<LiveStatus>({
        {R"({"state":"connected","username":"u","room_id":"r"})",
         R"({"state":"connected","username":"u","room_id":"r"})"},
        {R"({"room_id":"r","username":"u","state":"connected"})",
         R"({"state":"connected","username":"u","room_id":"r"})"},
        {R"({"state":"disconnected","username":{"x":[1]},"n":1})", R"({"state":"disconnected"})"},
        {R"(["connected","u","r"])", R"({"state":"connected","username":"u","room_id":"r"})"},
        {R"(["disconnected"])", R"({"state":"disconnected"})"},
        {R"({"username":"u","state":1})",
         "ERR invalid type: integer `1`, expected variant identifier at line 1 column 25",
         R"({"state":"connecting","username":"u"})"},
        {R"({"state":3})",
         "ERR invalid type: integer `3`, expected variant identifier at line 1 column 10",
         "ERR invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {R"({"username":"u"})", "ERR missing field `state` at line 1 column 16"},
        {"[]", "ERR missing field `state` at line 1 column 2"},
        {R"({"state":"connected","state":"connected"})",
         "ERR duplicate field `state` at line 1 column 28"},
        {R"({"state":"Connected"})",
         "ERR unknown variant `Connected`, expected one of `disconnected`, `connecting`, "
         "`connected` at line 1 column 20"},
        {R"({"state":"connected","username":"u"})",
         "ERR missing field `room_id` at line 1 column 36"},
        {R"(["connecting"])",
         "ERR invalid length 0, expected struct variant LiveStatus::Connecting with 1 element at "
         "line 1 column 14"},
        {R"(["disconnected",1])",
         "ERR invalid length 1, expected 0 elements in sequence at line 1 column 18"},
        {R"(["connecting","u","x"])",
         "ERR invalid length 2, expected 1 element in sequence at line 1 column 22"},
        {R"({"state":"connected","username":"u","room_id":5})",
         "ERR invalid type: integer `5`, expected a string at line 1 column 48"},
        {R"("connected")",
         "ERR invalid type: string \"connected\", expected internally tagged enum LiveStatus at "
         "line 1 column 11"},
    });
    // Read in place or buffered, a union gives the same value and the same fault.
    const auto nested = [](int levels) {
        return R"({"state":"disconnected","deep":)" + std::string(levels, '[') +
               std::string(levels, ']') + "}";
    };
    // A skipped value in a union does spend levels, unlike one in a plain record: the object takes
    // one of the 127 and leaves 126 for `deep`. The text before the brackets is 31 bytes, so the
    // 127th bracket is column 158.
    EXPECT_EQ(text_path<LiveStatus>(nested(126)), R"({"state":"disconnected"})");
    EXPECT_EQ(text_path<LiveStatus>(nested(127)),
              "ERR recursion limit exceeded at line 1 column 158");
    // With the tag first the fields can be read in place. A repeated tag is the union's own fault
    // and is placed at the second key, column 57; a repeated `username` belongs to the variant and
    // is placed at the closing brace, column 52.
    check_rows<LiveStatus>({
        {R"({"state":"connected","username":"u","room_id":"r","state":"connected"})",
         "ERR duplicate field `state` at line 1 column 57"},
        {R"({"state":"disconnected","x":1,"state":"disconnected"})",
         "ERR duplicate field `state` at line 1 column 37"},
        {R"({"state":"connecting","username":"u","username":"v"})",
         "ERR duplicate field `username` at line 1 column 52"},
        {R"({"state":"connecting","username":"u",})", "ERR trailing comma at line 1 column 38",
         "PARSE trailing comma at line 1 column 38"},
    });
    // A family may keep positions off its variants' faults, not off its own.
    check_rows<Request>({
        {R"({"name":"Jeux","type":"rename","id":7})", R"({"type":"rename","id":7,"name":"Jeux"})"},
        {R"(["rename",7])",
         "ERR invalid length 1, expected struct variant Request::Rename with 2 elements"},
        {R"(["rename",7,"Jeux",0])", "ERR invalid length 3, expected 2 elements in sequence"},
        {R"({"type":"rename","id":-1,"name":"Jeux"})",
         "ERR invalid value: integer `-1`, expected u64"},
        {R"({"type":"logout","x":1})", R"({"type":"logout"})"},
        {R"({"type":"nope","id":1})",
         "ERR unknown variant `nope`, expected `rename` or `logout` at line 1 column 14"},
        {"{}", "ERR missing field `type` at line 1 column 2"},
    });
    // Inside a variant, the tree leniencies hold on both paths.
    check_rows<Paint>({
        {R"({"kind":{"gradient":{}},"type":"filled"})",
         R"({"type":"filled","kind":"gradient","side":"left"})"},
    });
}

TEST(Records, UnionsWithContentKey) {
    // `data` may come before `type`; it is then held until the tag is known, and a fault in it is
    // placed there: the wrong `x` is reported at column 28, the end of `counter`. Content held
    // this way is read with the tree path's leniencies, so a `state` of 1 passes on both paths
    // when `data` comes first but fails on the text path when `type` does. Without `data`, `skip`
    // and `best` are complete and `counter` is not. The array form takes the tag as a plain name
    // only, not as a one-key object.
    check_rows<Envelope>({
        {R"({"type":"skip"})", R"({"type":"skip"})"},
        {R"({"type":"skip","data":null})", R"({"type":"skip"})"},
        {R"({"data":null,"type":"skip"})", R"({"type":"skip"})"},
        {R"({"type":"skip","data":{}})",
         "ERR invalid type: map, expected unit variant Envelope::Skip at line 1 column 22"},
        {R"({"type":"best"})", R"({"type":"best","data":null})"},
        {R"({"type":"best","data":null})", R"({"type":"best","data":null})"},
        {R"({"type":"counter"})", "ERR missing field `data` at line 1 column 18"},
        {R"({"type":"counter","data":null})",
         "ERR invalid type: null, expected i64 at line 1 column 29"},
        {R"({"type":"counter","data":5})", R"({"type":"counter","data":5})"},
        {R"({"data":5,"type":"counter"})", R"({"type":"counter","data":5})"},
        {R"({"type":{"counter":null},"data":5})", R"({"type":"counter","data":5})"},
        {R"(["counter",5])", R"({"type":"counter","data":5})"},
        {R"({"x":[1,{"y":2}],"type":"counter","z":true,"data":5,"w":null})",
         R"({"type":"counter","data":5})"},
        {R"({"type":{"counter":1},"data":5})",
         "ERR invalid type: integer `1`, expected unit at line 1 column 20"},
        {R"({"type":5,"data":5})", "ERR expected value at line 1 column 9",
         "ERR invalid type: integer `5`, expected string or map"},
        {R"(["counter"])",
         "ERR invalid length 1, expected adjacently tagged enum Envelope at line 1 column 11"},
        {"[]", "ERR invalid length 0, expected adjacently tagged enum Envelope at line 1 column 2"},
        {R"(["counter",5,6])", "ERR trailing characters at line 1 column 14",
         "ERR invalid length 3, expected 2 elements in sequence"},
        {R"([{"counter":null},5])",
         "ERR invalid type: map, expected variant identifier at line 1 column 1"},
        {R"({"type":"counter","type":"counter","data":1})",
         "ERR duplicate field `type` at line 1 column 24"},
        {R"({"data":1,"data":2,"type":"counter"})",
         "ERR duplicate field `data` at line 1 column 16"},
        {R"({"type":"counter","data":1,"type":"counter"})",
         "ERR duplicate field `type` at line 1 column 33"},
        {"{}", "ERR missing field `type` at line 1 column 2"},
        {R"({"data":1})", "ERR missing field `type` at line 1 column 10"},
        {R"({"type":"Counter","data":1})",
         "ERR unknown variant `Counter`, expected one of `counter`, `skip`, `best`, `run`, "
         "`views`, `status` at line 1 column 17"},
        {R"({"typ\u0065":"counter","d\u0061ta":9223372036854775807})",
         R"({"type":"counter","data":9223372036854775807})"},
        {R"({"type":"counter","data":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 44"},
        {R"({"data":"x","type":"counter"})",
         "ERR invalid type: string \"x\", expected i64 at line 1 column 28"},
        {R"({"type":"run","data":{"id":"x","extra":1}})", R"({"type":"run","data":{"id":"x"}})"},
        {R"({"type":"run","data":{}})", "ERR missing field `id` at line 1 column 23"},
        {R"({"type":"run","data":["x"]})",
         "ERR invalid type: sequence, expected struct variant Envelope::Run at line 1 column 21"},
        {R"({"type":"views","data":{"b":1,"a":2,"b":3}})",
         R"({"type":"views","data":{"a":2,"b":3}})"},
        {R"({"type":"status","data":{"state":1,"username":"u"}})",
         "ERR invalid type: integer `1`, expected variant identifier at line 1 column 34",
         R"({"type":"status","data":{"state":"connecting","username":"u"}})"},
        {R"({"data":{"state":1,"username":"u"},"type":"status"})",
         R"({"type":"status","data":{"state":"connecting","username":"u"}})"},
        {"null",
         "ERR invalid type: null, expected adjacently tagged enum Envelope at line 1 column 4"},
        {R"({"type":"counter","data":1}x)", "ERR trailing characters at line 1 column 28",
         "PARSE trailing characters at line 1 column 28"},
    });
}

TEST(Records, BothPathsSurviveRandomMutations) {
    // Each seed puts the reader on another route: content after the tag, content before it, the
    // array form, and a nested union with a value to skip. The third is already refused as it
    // stands, since `b` is a list where a u32 is due.
    const std::string seeds[] = {
        R"({"type":"status","data":{"state":"connected","username":"u","room_id":"r"}})",
        R"({"data":{"user_id":5,"username":"a","nickname":"b","avatar":null},"type":"best"})",
        R"(["views",{"a":1,"b":[2]}])",
        R"({"type":"status","data":{"state":"connecting","x":[[1],{"y":null}],"username":"u"}})",
    };
    std::mt19937 rng(99);
    constexpr std::string_view alphabet = "{}[]\",:0123456789-.eatuyp ";
    for (int i = 0; i < 20000; ++i) {
        std::string text = mutated(seeds[i % 4], rng, alphabet);
        auto straight = from_json<Envelope>(text);
        auto tree = parse(text);
        if (!tree) {
            // Text that is not JSON must be refused on the direct path too, even when the broken
            // part lies under a key that is skipped.
            EXPECT_FALSE(straight) << text;
            continue;
        }
        // From here the text is known to be well-formed JSON. Failure of the direct read alone is
        // let through without a check, because the tree path accepts more, such as a variant given
        // by its index.
        auto buffered = from_buffered<Envelope>(*tree);
        // The tree path only adds leniencies: what the text path reads, it reads the same.
        if (straight) {
            ASSERT_TRUE(buffered) << text << " -> " << buffered.error().message;
            // `Envelope` declares no equality, so the two are compared by their written form.
            EXPECT_EQ(to_json(*straight), to_json(*buffered)) << text;
        }
    }
}

TEST(Records, UnionsReadInPlaceAgreeWithTheTreePath) {
    // The first seed has a unit given as `{}`, an alias and a value to skip, and reads as it
    // stands. The second repeats its tag and fails until an edit breaks one of the two. The third
    // gives an enum as a one-key object.
    const std::string seeds[] = {
        R"({"type":"filled","kind":{"gradient":{}},"side":"gauche","x":[{"y":[1]}]})",
        R"({"type":"plain","kind":"none","type":"plain"})",
        R"({"type":"filled","side":{"right":null},"kind":"solid"})",
    };
    std::mt19937 rng(7);
    constexpr std::string_view alphabet = "{}[]\",:01-eltyp ";
    for (int i = 0; i < 20000; ++i) {
        std::string text = mutated(seeds[i % 3], rng, alphabet);
        auto straight = from_json<Paint>(text);
        auto tree = parse(text);
        if (!tree) {
            EXPECT_FALSE(straight) << text;
            continue;
        }
        auto buffered = from_buffered<Paint>(*tree);
        if (straight) {
            ASSERT_TRUE(buffered) << text;
            EXPECT_EQ(to_json(*straight), to_json(*buffered)) << text;
        } else if (buffered) {
            // Only the tree path takes a variant's position as the union's own tag.
            EXPECT_NE(straight.error().message.find("expected variant identifier"),
                      std::string::npos)
                << text;
        } else {
            // When both refuse, the messages must be the same once the position is removed, since
            // a fault found in the tree has none. `Envelope` could not be held to this: its array
            // form words a surplus element differently on each path.
            EXPECT_EQ(strip_position(straight.error().message), buffered.error().message) << text;
        }
    }
}

TEST(Records, WritingFollowsTheDeclaration) {
    Session s{"abc", std::nullopt, "never"};
    // `owner` is none and so is left out rather than written as null; `cache` holds `never`, which
    // must not show up in either text.
    EXPECT_EQ(to_json(s), R"({"id":"abc"})");
    s.owner = "moi@exemple.fr";
    EXPECT_EQ(to_json(s), R"({"id":"abc","owner":"moi@exemple.fr"})");
    // An alias reads like the key, and counts as the same field.
    EXPECT_EQ(text_path<Session>(R"({"session_id":"x"})"), R"({"id":"x"})");
    EXPECT_EQ(text_path<Session>(R"({"id":"x","session_id":"y"})"),
              "ERR duplicate field `id` at line 1 column 22");
    // What is written reads back to the same record, on both paths.
    LiveEvent e{EventCategory::Gift, "gift", "viewer \"1\"", "a\nb", -3, 42, "{}"};
    // Keys are written in declaration order, `category` first. The line feed and quotes in the
    // values test the escapes on the way out and back.
    auto text = to_json(e);
    EXPECT_EQ(
        text,
        R"({"category":"gift","method":"gift","user":"viewer \"1\"","summary":"a\nb","amount":-3,"received_at_ms":42,"data":"{}"})");
    EXPECT_EQ(from_json<LiveEvent>(text).value(), e);
    EXPECT_EQ(from_buffered<LiveEvent>(parse(text).value()).value(), e);
    Shadow shadow{true, "#112233", 70, 8, -12, -3};
    EXPECT_EQ(Shadow_from_content(parse(to_json(shadow)).value()).value(), shadow);
    EXPECT_EQ(to_json_pretty(TimerStatus{5, 10}),
              "{\n  \"remaining_ms\": 5,\n  \"total_ms\": 10\n}");
}

}  // namespace
