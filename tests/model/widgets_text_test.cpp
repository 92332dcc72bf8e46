// Widget settings and live-tool states read straight from JSON text, and the same inputs
// through a tree.
#include "model/widgets.hpp"
#include "support/record_rows.hpp"

#include <gtest/gtest.h>

using namespace brivol;
using namespace brivol::testing_support;

namespace {

// The written record's values as the elements of its array form, without the closing bracket.
std::string array_form(const std::string& written) {
    // The text handed in comes from a written record, so the parse is expected to succeed and its
    // value is taken without a check.
    const json::BufferedValue tree = json::parse(written).value();
    // The opening bracket makes the size 1, so a size above 1 means an element is already there
    // and a comma is due. A record written as {"a":1,"b":2} gives [1,2 and the caller then adds
    // either the closing bracket or more elements.
    std::string elements = "[";
    // Keys are dropped, so an element's position is all that ties it to its field. This works only
    // while the object is walked in the order it was written.
    for (const auto& entry : tree.as_object())
        elements += (elements.size() > 1 ? "," : "") + json::to_text(entry.second);
    return elements;
}

// Positions in the messages are 1-based and, for a bad number or string, name the last character
// of the value. In {"background_opacity":256} the key ends at column 21, the colon is column 22
// and 256 fills 23 to 25, hence column 25. An empty object or an empty array reads as the
// untouched defaults.
TEST(WidgetsText, LikeCounterAndGoals) {
    const std::string counter = written<LikeCounterSettings>([](auto&) {});
    check_rows<LikeCounterSettings>({
        {"{}", counter},
        {"[]", counter},
        {R"(["bar"])",
         written<LikeCounterSettings>([](auto& v) { v.design = CounterDesign::Bar; })},
        {R"({"goal":-5,"background_opacity":255})", written<LikeCounterSettings>([](auto& v) {
             // The goal is a signed 64-bit number, so a negative one is kept as given, and 255 is
             // the highest opacity that fits a u8. The rows that follow go one step past such
             // limits.
             v.goal = -5;
             v.background_opacity = 255;
         })},
        {R"({"background_opacity":256})",
         "ERR invalid value: integer `256`, expected u8 at line 1 column 25"},
        {R"({"radius":-1})", "ERR invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {R"({"goal":1.5})",
         "ERR invalid type: floating point `1.5`, expected i64 at line 1 column 11"},
        {R"({"goal_list":1000})",
         "ERR invalid type: integer `1000`, expected a sequence at line 1 column 17"},
        {R"({"goal_list":[]})", written<LikeCounterSettings>([](auto& v) { v.goal_list.clear(); })},
        {R"({"label":null})", "ERR invalid type: null, expected a string at line 1 column 13"},
        {"null", "ERR invalid type: null, expected struct LikeCounterSettings at line 1 column 4"},
    });
    // A present counter starts from the like counter's default, never from the goal's preset.
    check_rows<MetricGoals>({
        {"{}", written<MetricGoals>([](auto&) {})},
        {R"({"follows":{"goal":30}})", written<MetricGoals>([](auto& v) {
             // The whole counter is replaced before the goal is set. Setting only the goal would
             // leave the preset's other values in the expected text.
             v.follows = LikeCounterSettings{};
             v.follows.goal = 30;
         })},
        {"[{},{}]", written<MetricGoals>([](auto& v) {
             // In array form the elements fill fields by position, so two empty objects reset
             // coins and then follows, while the goals after them keep their presets.
             v.coins = LikeCounterSettings{};
             v.follows = LikeCounterSettings{};
         })},
        {R"({"shares":null})",
         "ERR invalid type: null, expected struct LikeCounterSettings at line 1 column 14"},
    });
    // An absent counter keeps the one this record presets, but a present one, even {}, is read
    // over a plain LikeCounterSettings. The first two rows hold these two cases apart.
    check_rows<GiftGoalSettings>({
        {"[]", written<GiftGoalSettings>([](auto&) {})},
        {R"({"counter":{}})",
         written<GiftGoalSettings>([](auto& v) { v.counter = LikeCounterSettings{}; })},
        {R"({"counter":{"goal":100}})", written<GiftGoalSettings>([](auto& v) {
             // This must come before the goal, since assigning the whole counter afterwards would
             // wipe the 100.
             v.counter = LikeCounterSettings{};
             v.counter.goal = 100;
         })},
        {R"({"gifts":5655})",
         "ERR invalid type: integer `5655`, expected a sequence at line 1 column 13"},
    });
}

TEST(WidgetsText, BoardsTimerAndWheel) {
    // A title can come by key or as the first array element. The row with six elements has two
    // expected errors: the first stops at the extra element, which sits at column 44 with the
    // spaces counted, and the second gives the total number of elements and no position.
    check_rows<WheelSettings>({
        {R"({"title":"Roue"})", written<WheelSettings>([](auto& v) { v.title = "Roue"; })},
        {R"(["Roue"])", written<WheelSettings>([](auto& v) { v.title = "Roue"; })},
        {R"(["",  "vivid", "poppins", "#FFFFFF", true, 1])",
         "ERR trailing characters at line 1 column 44",
         "ERR invalid length 6, expected 5 elements in sequence"},
        {R"({"show_result":false})",
         written<WheelSettings>([](auto& v) { v.show_result = false; })},
        {R"({"show_result":null})",
         "ERR invalid type: null, expected a boolean at line 1 column 19"},
    });
    // Every board fills its gaps from the top donors' default, whichever board it is.
    check_rows<TopDonorsSettings>({
        {R"({"places":3})", written<TopDonorsSettings>([](auto& v) { v.places = 3; })},
        {R"({"places":255})", written<TopDonorsSettings>([](auto& v) { v.places = 255; })},
        {R"({"places":256})", "ERR invalid value: integer `256`, expected u8 at line 1 column 13"},
        {R"({"places":-1})", "ERR invalid value: integer `-1`, expected u8 at line 1 column 12"},
        {R"({"design":"pill"})",
         "ERR unknown variant `pill`, expected one of `list`, `podium`, `spotlight`, `ticker` at "
         "line 1 column 16"},
    });
    // The word "pill" is valid here although the donor boards refuse it, because each design field
    // has its own set of names. The two numbers are the largest u32, 4294967295, and the first
    // value beyond it.
    check_rows<TimerSettings>({
        {R"({"design":"pill"})",
         written<TimerSettings>([](auto& v) { v.design = TimerDesign::Pill; })},
        {R"({"warn_seconds":4294967295})",
         written<TimerSettings>([](auto& v) { v.warn_seconds = 4294967295u; })},
        {R"({"warn_seconds":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
    });
    check_rows<ScoreSettings>({{"[]", written<ScoreSettings>([](auto&) {})}});
}

TEST(WidgetsText, CounterCardContestAndJar) {
    // A repeated key is refused even when both values are equal, and at the end of the second key,
    // column 20, before its value is read. An unknown key such as zzz is skipped together with
    // everything nested in it.
    check_rows<BestGiftSettings>({
        {R"({"title":"Meilleur combo"})",
         written<BestGiftSettings>([](auto& v) { v.title = "Meilleur combo"; })},
        {R"({"title":"a","title":"a"})", "ERR duplicate field `title` at line 1 column 20"},
        {R"({"design":"showcase","zzz":{"a":[{"b":[]}]}})",
         written<BestGiftSettings>([](auto&) {})},
    });
    // An empty board object yields a plain TopDonorsSettings, while null is refused because the
    // board is not optional. An enum with two names lists them as "`dates` or `last_days`", where
    // longer lists use "one of".
    check_rows<ContestSettings>({
        {R"({"board":{}})",
         written<ContestSettings>([](auto& v) { v.board = TopDonorsSettings{}; })},
        {R"({"days":3})", written<ContestSettings>([](auto& v) { v.days = 3; })},
        {R"({"board":null})",
         "ERR invalid type: null, expected struct TopDonorsSettings at line 1 column 13"},
        {R"({"days":-1})", "ERR invalid value: integer `-1`, expected u32 at line 1 column 10"},
        {R"({"period":"dates"})",
         written<ContestSettings>([](auto& v) { v.period = ContestPeriod::Dates; })},
        {R"({"period":"week"})",
         "ERR unknown variant `week`, expected `dates` or `last_days` at line 1 column 16"},
    });
    // 9223372036854775808 is 2^63, one more than an i64 can hold. It is still reported as an
    // integer out of range, not as a wrong type.
    check_rows<CounterSettings>({
        {R"({"goal":-5})", written<CounterSettings>([](auto& v) { v.goal = -5; })},
        {R"({"goal":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
        {R"(["big"])", written<CounterSettings>([](auto& v) { v.design = CounterLook::Big; })},
        {R"({"design":"showcase"})",
         "ERR unknown variant `showcase`, expected one of `line`, `big`, `badge`, `board` at line "
         "1 column 20"},
    });
    // The key is again goal, but here it is unsigned: 2^64 - 1 is accepted and -5 refused, the
    // opposite of the signed goal in CounterSettings. Changing either type would break one of the
    // two tables.
    check_rows<JarSettings>({
        {R"({"goal":18446744073709551615})",
         written<JarSettings>([](auto& v) { v.goal = 18446744073709551615u; })},
        {R"({"goal":-5})", "ERR invalid value: integer `-5`, expected u64 at line 1 column 10"},
    });
    // Every field from its element; one element more is refused.
    const std::string counter = written<CounterSettings>([](auto&) {});
    // The bracket is left open so that the same elements serve for both the exact read and the
    // read with one element too many.
    const std::string elements = array_form(counter);
    // The written order of the fields must also be the order in which array elements are read, or
    // the record would not come back as the same text.
    EXPECT_EQ(text_path<CounterSettings>(elements + "]"), counter);
    // The column depends on how long the written defaults are, so it is stripped and only the
    // message is compared.
    EXPECT_EQ(strip_position(text_path<CounterSettings>(elements + ",1]")),
              "ERR trailing characters");
}

TEST(WidgetsText, RotationAutoclickGiftAnimsAndModerators) {
    const std::string rotation = written<RotationSettings>([](auto&) {});
    // The id is required, unlike the settings, which fall back to their defaults in object and
    // array form alike. A missing id is noticed only at the closing brace, column 16 in the third
    // row. For the same reason an empty inner array is an error here, although "[]" is a valid way
    // to write many of the settings records.
    check_rows<std::vector<ExtraRotation>>({
        {"[]", "[]"},
        {"{}", "ERR invalid type: map, expected a sequence at line 1 column 0"},
        {R"([{"settings":{}}])", "ERR missing field `id` at line 1 column 16"},
        {R"([{"id":"r2"}])", R"([{"id":"r2","settings":)" + rotation + "}]"},
        {R"([["r2"]])", R"([{"id":"r2","settings":)" + rotation + "}]"},
        {"[[]]",
         "ERR invalid length 0, expected struct ExtraRotation with 2 elements at line 1 column 3"},
        {R"([["r2",{},1]])", "ERR trailing characters at line 1 column 11",
         "ERR invalid length 3, expected 2 elements in sequence"},
        {"[null]", "ERR invalid type: null, expected struct ExtraRotation at line 1 column 5"},
        {R"([{"id":"r2","settings":{"seconds":10}}])",
         R"([{"id":"r2","settings":)" + written<RotationSettings>([](auto& v) { v.seconds = 10; }) +
             "}]"},
    });
    check_rows<AutoclickSettings>({
        {"[false]", written<AutoclickSettings>([](auto& v) { v.enabled = false; })},
        {R"({"sensitivity":"strict"})",
         written<AutoclickSettings>([](auto& v) { v.sensitivity = AutoclickSensitivity::Strict; })},
        {R"({"sensitivity":"high"})",
         "ERR unknown variant `high`, expected one of `lenient`, `normal`, `strict` at line 1 "
         "column 21"},
    });
    // Gift ids are signed integers and are kept as given, even -1. A number inside quotes is not
    // converted.
    check_rows<GiftAnimSettings>({
        {R"({"off":null})", "ERR invalid type: null, expected a sequence at line 1 column 11"},
        {R"({"off":["5655"]})",
         "ERR invalid type: string \"5655\", expected i64 at line 1 column 14"},
        {R"({"off":[-1]})", R"({"off":[-1]})"},
    });
    ModeratorAccess rights;
    rights.enabled = false;
    // A plain field such as enabled refuses null. The optional rights accept it, yet they still
    // may not appear twice.
    check_rows<ModeratorAccess>({
        {R"({"enabled":false})", json::to_json(rights)},
        {R"({"enabled":null})", "ERR invalid type: null, expected a boolean at line 1 column 15"},
        {R"({"timer":true,"timer":true})", "ERR duplicate field `timer` at line 1 column 21"},
    });
    // The record is checked field by field because three cases must stay apart: a right given as
    // null, a right left out, and a right given as false. The first two both end as nullopt.
    auto read = json::from_json<ModeratorAccess>(
        R"({"challenge_start":null,"poll_run":false,"timer":true})");
    // The lines below dereference the result, so the test has to stop here if the read failed.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->challenge_start, std::nullopt);
    // Comparing with an optional that holds false makes sure the right was stored as a refusal and
    // not left unset.
    EXPECT_EQ(read->poll_run, std::optional<bool>(false));
    EXPECT_EQ(read->challenge_setup, std::nullopt);
    EXPECT_EQ(read->timer, std::optional<bool>(true));
    EXPECT_EQ(read->actions, ActionAccess::All);
}

TEST(WidgetsText, ScreenAlerts) {
    // This is the content a GiftAlert gets when its content key is absent. When the key is
    // present, even as {}, reading starts from the blank content below instead.
    const std::string thanks =
        R"({"text":"Merci {pseudo} pour tes {pieces} pièces !","visual":null,"sound":null,"volume":80,"until_end":true})";
    const std::string empty =
        R"({"text":"","visual":null,"sound":null,"volume":80,"until_end":true})";
    // Keys are case-sensitive, so "Gift" is unknown and its nested value is skipped without any
    // type check. The keys gift and gifts are separate fields: the first holds a content, the
    // second a boolean.
    check_rows<ScreenAlertSettings>({
        {"[]", written<ScreenAlertSettings>([](auto&) {})},
        {R"({"gift":{}})", written<ScreenAlertSettings>([](auto& v) { v.gift = AlertContent{}; })},
        {R"({"Gift":{"text":{"deep":[[{}]]}}})", written<ScreenAlertSettings>([](auto&) {})},
        {R"({"gift_alerts":null})",
         "ERR invalid type: null, expected a sequence at line 1 column 19"},
        {R"({"follow":{},"follow":{}})", "ERR duplicate field `follow` at line 1 column 21"},
        {R"({"gifts":[]})", "ERR invalid type: sequence, expected a boolean at line 1 column 9"},
    });
    // 25 elements read (the four texts, never written, given as null); one more is refused.
    std::string elements = array_form(written<ScreenAlertSettings>([](auto&) {}));
    // The last comma stands just before the final element, so the four nulls land between the last
    // two written values: [1,2 would become [1,null,null,null,null,2. The four texts must
    // therefore sit right before the final field, and that field's own text must hold no comma.
    elements.insert(elements.rfind(','), ",null,null,null,null");
    auto all = json::from_json<ScreenAlertSettings>(elements + "]");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->gift_text, std::nullopt);
    // If the nulls were one place off, the final element would not reach finish, so this checks
    // the alignment of the whole array.
    EXPECT_EQ(all->finish, ScreenAlertSettings{}.finish);
    EXPECT_EQ(strip_position(text_path<ScreenAlertSettings>(elements + ",1]")),
              "ERR trailing characters");
    // The second row shows the rule for a present but empty content: its text is blank. In the
    // third row the array stops after from_coins, so the content is absent and the preset text
    // stays.
    check_rows<std::vector<GiftAlert>>({
        {"[{}]", R"([{"gifts":[],"from_coins":1000,"content":)" + thanks + "}]"},
        {R"([{"content":{}}])", R"([{"gifts":[],"from_coins":1000,"content":)" + empty + "}]"},
        {"[[[5655],500]]", R"([{"gifts":[5655],"from_coins":500,"content":)" + thanks + "}]"},
        {"[null]", "ERR invalid type: null, expected struct GiftAlert at line 1 column 5"},
        {R"([{"gifts":[9223372036854775808]}])",
         "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 30"},
    });
    // The volume is limited only by its u8 type, so 255 passes although the default is 80. For the
    // broken word nul the error falls on the brace at column 14, where the last letter should be,
    // and the two expected results differ in their prefix: ERR and PARSE.
    check_rows<AlertContent>({
        {R"(["Bravo"])",
         R"({"text":"Bravo","visual":null,"sound":null,"volume":80,"until_end":true})"},
        {R"({"visual":{}})",
         R"({"text":"","visual":{"asset":"","kind":"image","width":0,"height":0},"sound":null,"volume":80,"until_end":true})"},
        {R"({"visual":["a.webm","video",640,360]})",
         R"({"text":"","visual":{"asset":"a.webm","kind":"video","width":640,"height":360},"sound":null,"volume":80,"until_end":true})"},
        {R"({"visual":nul})", "ERR expected ident at line 1 column 14",
         "PARSE expected ident at line 1 column 14"},
        {R"({"visual":"a.png"})",
         "ERR invalid type: string \"a.png\", expected struct AlertVisual at line 1 column 17"},
        {R"({"visual":{"kind":"gif"}})",
         "ERR unknown variant `gif`, expected one of `image`, `video`, `audio` at line 1 column "
         "23"},
        {R"({"volume":255})",
         R"({"text":"","visual":null,"sound":null,"volume":255,"until_end":true})"},
        {R"({"volume":256})", "ERR invalid value: integer `256`, expected u8 at line 1 column 13"},
        {R"({"volume":100.5})",
         "ERR invalid type: floating point `100.5`, expected u8 at line 1 column 15"},
        {R"({"sound":"a","sound":"a"})", "ERR duplicate field `sound` at line 1 column 20"},
        {R"({"text":null})", "ERR invalid type: null, expected a string at line 1 column 12"},
    });
    // The four alert texts are kept as read, apart from the contents' texts.
    ScreenAlertSettings preset;
    struct Case {
        std::string_view input;
        // Optional, because an empty text must stay different from no text at all.
        std::optional<std::string> gift_text;
    };
    // An explicit null clears the text and an empty string is kept as empty, while a missing key
    // leaves whatever the preset has.
    const Case cases[] = {{R"({"gift_text":null})", std::nullopt},
                          {R"({"gift_text":""})", ""},
                          {"{}", preset.gift_text},
                          {R"({"gift_text":"Merci"})", "Merci"}};
    for (const auto& c : cases) {
        // Names the input in a failure message, since all cases share the same checks.
        SCOPED_TRACE(c.input);
        auto read = json::from_json<ScreenAlertSettings>(c.input);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->gift_text, c.gift_text);
        // Reading gift_text must not spill over into the text inside the gift's content.
        EXPECT_EQ(read->gift.text, preset.gift.text);
    }
}

TEST(WidgetsText, PollChallengeAndBattle) {
    // An empty list replaces the preset options, whereas an array holding only the question leaves
    // them alone.
    check_rows<PollSettings>({
        {R"({"options":[]})", written<PollSettings>([](auto& v) { v.options.clear(); })},
        {R"({"options":"Minecraft"})",
         "ERR invalid type: string \"Minecraft\", expected a sequence at line 1 column 22"},
        {R"(["Qui gagne ?"])", written<PollSettings>([](auto& v) { v.question = "Qui gagne ?"; })},
        {R"({"duration_secs":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
    });
    // A number written with a decimal point is refused for an integer field, even when it is whole
    // like 100.0.
    check_rows<ChallengeSettings>({
        {R"({"goal":18446744073709551615})",
         written<ChallengeSettings>([](auto& v) { v.goal = 18446744073709551615u; })},
        {R"({"goal":-1})", "ERR invalid value: integer `-1`, expected u64 at line 1 column 10"},
        {R"({"goal":100.0})",
         "ERR invalid type: floating point `100.0`, expected u64 at line 1 column 13"},
        {R"({"metric":"views"})",
         "ERR unknown variant `views`, expected one of `coins`, `gifts`, `likes`, `follows`, "
         "`shares` at line 1 column 17"},
        {R"({"title":"a","title":"b"})", "ERR duplicate field `title` at line 1 column 20"},
    });
    // What a team looks like when read from {}: these values come from the team's own defaults,
    // whatever the battle presets for its two sides.
    const std::string team = R"({"name":"Équipe","color":"#FF3B6B","gifts":[]})";
    auto teams = [](const std::string& both) {
        std::string all = written<BattleSettings>([](auto&) {});
        // Adding 8 steps over the characters of "teams": so that the cut starts at the value
        // itself.
        auto from = all.find(R"("teams":)") + 8;
        // The comma belongs to the part that is kept. This relies on duration_secs being written
        // directly after teams.
        auto to = all.find(R"(,"duration_secs")");
        // For {"teams":[a,b],"duration_secs":5} the cut runs from 9 to 14, so only [a,b] is
        // replaced and the rest of the default text is unchanged.
        return all.substr(0, from) + both + all.substr(to);
    };
    // The list must hold exactly two teams. Too few is noticed at the closing bracket, column 13
    // for one team, and too many at the start of the third, column 17. A wrong container type is
    // reported at column 9, before its opening brace is consumed.
    check_rows<BattleSettings>({
        {R"({"teams":[{},{}]})", teams("[" + team + "," + team + "]")},
        {R"({"teams":[{}]})",
         "ERR invalid length 1, expected an array of length 2 at line 1 column 13"},
        {R"({"teams":[]})",
         "ERR invalid length 0, expected an array of length 2 at line 1 column 11"},
        {R"({"teams":[{},{},{}]})", "ERR trailing characters at line 1 column 17",
         "ERR invalid length 3, expected 2 elements in sequence"},
        {R"({"teams":{}})",
         "ERR invalid type: map, expected an array of length 2 at line 1 column 9"},
        {R"({"teams":null})",
         "ERR invalid type: null, expected an array of length 2 at line 1 column 13"},
        {R"({"teams":[["Rouges","#FF0000"],{}]})",
         teams(R"([{"name":"Rouges","color":"#FF0000","gifts":[]},)" + team + "]")},
        {R"({"teams":[["a","b",[],1],{}]})", "ERR trailing characters at line 1 column 23",
         "ERR invalid length 4, expected 3 elements in sequence"},
        {R"({"teams":[{"gifts":null},{}]})",
         "ERR invalid type: null, expected a sequence at line 1 column 23"},
        {R"({"teams":[{"name":"a","name":"a"},{}]})",
         "ERR duplicate field `name` at line 1 column 28"},
        {R"({"accent_color":"#FFFFFF"})", written<BattleSettings>([](auto&) {})},
    });
}

TEST(WidgetsText, LiveToolStates) {
    check_rows<LikeCounterState>({
        {R"({"live_total":-5})", R"({"live_total":-5})"},
        {R"({"live_total":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33"},
        {"[42]", R"({"live_total":42})"},
    });
    // A null avatar and a missing one give the same record, and both are written back as null.
    check_rows<std::vector<Donor>>({
        {R"([{"avatar":null},{}])",
         R"([{"user_id":0,"handle":"","nickname":"","avatar":null,"coins":0},{"user_id":0,"handle":"","nickname":"","avatar":null,"coins":0}])"},
        {R"([{"avatar":5}])",
         "ERR invalid type: integer `5`, expected a string at line 1 column 12"},
        {"{}", "ERR invalid type: map, expected a sequence at line 1 column 0"},
    });
    // One list may mix elements in array form and in object form. The id may be negative, the
    // count may not.
    check_rows<std::vector<GiftCount>>({
        {"[[5655,3],{\"gift_id\":-1}]", R"([{"gift_id":5655,"count":3},{"gift_id":-1,"count":0}])"},
        {R"([{"count":-1}])", "ERR invalid value: integer `-1`, expected u64 at line 1 column 12"},
    });
    check_rows<StreakStatus>({
        {"[4,2,5]", written<StreakStatus>([](auto& v) {
             // Three different values, so that a swapped field order would show up in the result.
             v.weekly_lives = 4;
             v.current = 2;
             v.best = 5;
         })},
        {R"({"weekly_lives":256})",
         "ERR invalid value: integer `256`, expected u8 at line 1 column 19"},
        {R"({"week_done":1})",
         "ERR invalid type: integer `1`, expected a boolean at line 1 column 14"},
    });
    // The fixed pair of scores is tabled with the layer's records; absent, both are 0.
    check_rows<BattleStatus>({
        {"{}", R"({"id":0,"phase":"idle","remaining_ms":0,"total_ms":0,"scores":[0,0]})"},
        {R"({"phase":"done"})",
         "ERR unknown variant `done`, expected one of `idle`, `running`, `result` at line 1 column "
         "15"},
    });
    // This phase has a name, "failed", that the battle's list of idle, running and result does not
    // have.
    check_rows<ChallengeStatus>({
        {R"({"phase":"failed"})",
         R"({"id":0,"phase":"failed","remaining_ms":0,"total_ms":0,"progress":0,"goal":0})"},
    });
    // A card read from {} is a real card filled with zeros and empty strings, including a complete
    // donor, and must not be confused with no card.
    const std::string none_card =
        R"({"gift_id":0,"name":"","coins":0,"count":0,"donor":{"user_id":0,"handle":"","nickname":"","avatar":null,"coins":0}})";
    // Only null means no card. The value 4294967296 overflows the 32-bit count but fits the coins,
    // so the last row accepts it there; that row also nests a donor object inside the array form.
    check_rows<std::optional<BestGift>>({
        {"null", "null"},
        {"{}", none_card},
        {R"("card")",
         "ERR invalid type: string \"card\", expected struct BestGift at line 1 column 6"},
        {R"({"count":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
        {R"([1,"Rose",4294967296,1,{"handle":"a"}])",
         R"({"gift_id":1,"name":"Rose","coins":4294967296,"count":1,"donor":{"user_id":0,"handle":"a","nickname":"","avatar":null,"coins":0}})"},
    });
    // Null is allowed per element here. After the letter n the reader expects the whole word, so
    // nul fails at column 10, on the closing bracket.
    check_rows<std::vector<std::optional<BestGift>>>({
        {"[null,{}]", "[null," + none_card + "]"},
        {"[null,nul]", "ERR expected ident at line 1 column 10",
         "PARSE expected ident at line 1 column 10"},
    });
    // The lengths of options and votes are not compared: two options with one vote are read and
    // written back unchanged.
    check_rows<PollStatus>({
        {R"({"options":["A","B"],"votes":[3]})",
         R"({"id":0,"phase":"idle","remaining_ms":0,"total_ms":0,"options":["A","B"],"votes":[3]})"},
        {R"({"votes":[3,-1]})",
         "ERR invalid value: integer `-1`, expected u64 at line 1 column 14"},
    });
}

TEST(WidgetsText, ViewerPoints) {
    check_rows<PointsBoard>({
        {"{}", written<PointsBoard>([](auto&) {})},
        {R"({"settings":{"heart":5}})",
         written<PointsBoard>([](auto& v) { v.settings.heart = 5; })},
        {R"({"query":null})", "ERR invalid type: null, expected a string at line 1 column 13"},
        {R"({"viewers":-1})", "ERR invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"({"entries":{}})", "ERR invalid type: map, expected a sequence at line 1 column 11"},
        {R"({"entries":[5]})",
         "ERR invalid type: integer `5`, expected struct PointsEntry at line 1 column 13"},
        {R"({"entries":[{"avatar":null,"points":18446744073709551615},{}]})",
         written<PointsBoard>([](auto& v) {
             // Both entries start as defaults, which also covers the null avatar in the input, as
             // it equals the default.
             v.entries.resize(2);
             v.entries[0].points = 18446744073709551615u;
         })},
    });
    // The podium takes exactly three values, each a u32. With two the error is at the closing
    // bracket, column 15, and with four at the fourth value, column 18.
    check_rows<PointsSettings>({
        {"[]", written<PointsSettings>([](auto&) {})},
        {"[5]", written<PointsSettings>([](auto& v) { v.per_coin = 5; })},
        {R"({"podium":[3,2,1]})", written<PointsSettings>([](auto& v) {
             v.podium = {3, 2, 1};
         })},
        {R"({"podium":[3,2]})",
         "ERR invalid length 2, expected an array of length 3 at line 1 column 15"},
        {R"({"podium":[3,2,1,0]})", "ERR trailing characters at line 1 column 18",
         "ERR invalid length 4, expected 3 elements in sequence"},
        {R"({"podium":{}})",
         "ERR invalid type: map, expected an array of length 3 at line 1 column 10"},
        {R"({"podium":[4294967296,0,0]})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
    });
    // This podium shares its key with the one in the settings but holds larger numbers, so the
    // 4294967296 refused there is accepted here.
    check_rows<ViewerTotals>({
        {R"({"podium":[4294967296,0,0]})", written<ViewerTotals>([](auto& v) {
             v.podium = {4294967296u, 0, 0};
         })},
    });
    // The type name is case-sensitive and must be a plain string. An object in its place is
    // refused at column 8, before its brace is read.
    check_rows<ForgetRule>({
        {R"({"type":"fewest","count":3})", R"({"type":"fewest","count":3})"},
        {R"({"type":"Fewest","count":3})",
         "ERR unknown variant `Fewest`, expected `absent_for` or `fewest` at line 1 column 16"},
        {R"({"type":{"fewest":null},"count":3})",
         "ERR invalid type: map, expected variant identifier at line 1 column 8"},
    });
}

}  // namespace
