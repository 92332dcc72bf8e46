// Actions, triggers, steps, live triggers and their viewers: read on both paths, written back.
#include "model/actions.hpp"

#include "json/record.hpp"
#include "support/record_rows.hpp"

#include <gtest/gtest.h>

using namespace brivol;
using namespace brivol::json;
using namespace brivol::testing_support;

namespace {

// Written, then read back on both paths: the same value, and the same text once more.
template <class T>
void check_round_trip(const T& value) {
    // This text is the reference for both readings. from_json works on it directly, while
    // from_buffered gets a tree parsed from it first. The two paths accept and refuse slightly
    // different forms, so one passing says little about the other.
    const std::string text = to_json(value);
    // Added to the message of any failure below, which is how the failing value is recognised when
    // the helper runs in a loop.
    SCOPED_TRACE(text);
    auto straight = from_json<T>(text);
    auto buffered = from_buffered<T>(parse(text).value());
    // ASSERT leaves this helper at once, so the dereferences below are reached only when both
    // readings succeeded. The caller still goes on to its next value.
    ASSERT_TRUE(straight) << straight.error().message;
    ASSERT_TRUE(buffered) << buffered.error().message;
    EXPECT_EQ(*straight, value);
    EXPECT_EQ(*buffered, value);
    // Comparing values would miss a difference that the type's own equality ignores, so the second
    // writing must also match the first character for character.
    EXPECT_EQ(to_json(*straight), text);
}

// Results are compared as text, so the key order and the absence of spaces matter here. These are
// the values an omitted trigger field takes: min_diamonds is 1 rather than 0, and the text match
// is contains. Both {} and [] must read as exactly this.
constexpr std::string_view default_trigger =
    R"({"kind":"gift","gift":"any","gift_ids":[],"min_diamonds":1,"once_per_combo":false,"comment":"contains","text":"","who":"anyone","groups":[],"users":[]})";
// The trigger default is spliced in rather than repeated, so a change to it reaches the expected
// actions as well. The other tests derive their action texts from this one through edited().
const std::string default_action = R"({"id":"","name":"","enabled":true,"trigger":)" +
                                   std::string(default_trigger) +
                                   R"(,"steps":[],"queued":false,"cooldown_secs":0,"folder":""})";

// A compact object text with some top-level entries given other JSON values.
std::string edited(std::string_view base,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    // The base must be a JSON object, and each new value must be JSON text in its own right. A
    // string therefore brings its own quotes: R"("a")" parses, a bare a does not.
    BufferedValue v = parse(base).value();
    // Values are replaced in place, so the keys keep their order and the result can be compared
    // with written text. A key that the base lacks changes nothing and raises no error, so a
    // misspelt one leaves the text as it was. Nested keys are not searched: to change
    // trigger.kind, ActionForms edits the trigger text first and passes the result as the new
    // value of trigger.
    for (const auto& [key, value] : entries)
        for (auto& [k, old] : v.as_object())
            if (k == key)
                old = parse(value).value();
    return to_text(v);
}

}  // namespace

// Any Action field may be left out, but null does not stand for a missing one: name, trigger and
// steps all refuse it. Unknown keys are skipped whatever they hold, while a known key given twice
// is an error. cooldown_secs must fit 32 unsigned bits, so 4294967295 is kept and 4294967296 is
// refused.
TEST(ActionRecords, ActionForms) {
    const std::string& defaults = default_action;
    // An array fills the fields by position and leaves the rest at their defaults. ["a","n",false]
    // sets id, name and enabled, which is why its expected text below is this one with only the
    // name added.
    const std::string a_disabled = edited(defaults, {{"id", R"("a")"}, {"enabled", "false"}});
    // Also the expected tree result for the steps below whose type is 3: counting from 0, delay is
    // at position 3 in the list of step kinds.
    const std::string one_delay = edited(defaults, {{"steps", R"([{"type":"delay","ms":5}])"}});
    // A row gives an input, the result of reading it from text and, where that differs, the result
    // of reading it from a tree. Tree errors carry no line or column. In the array of nine
    // entries, the text reader has its eight fields and stops at column 33, on the ninth entry,
    // which it calls trailing characters. The tree reader knows the length beforehand and reports
    // 9 against 8.
    check_rows<Action>({
        {"{}", defaults},
        {"[]", defaults},
        {R"({"id":"a","enabled":false,"x":{"y":[1,null]}})", a_disabled},
        {R"(["a","n",false])", edited(a_disabled, {{"name", R"("n")"}})},
        {R"({"folder":"F","cooldown_secs":3,"queued":true,"steps":[{"ms":5,"type":"delay"}],"trigger":{"kind":"follow"},"enabled":false,"name":"N","id":"I"})",
         edited(one_delay, {{"id", R"("I")"},
                            {"name", R"("N")"},
                            {"enabled", "false"},
                            {"trigger", edited(default_trigger, {{"kind", R"("follow")"}})},
                            {"queued", "true"},
                            {"cooldown_secs", "3"},
                            {"folder", R"("F")"}})},
        {R"({"cooldown_secs":4294967295})", edited(defaults, {{"cooldown_secs", "4294967295"}})},
        {R"({"id":"a","id":"b"})", "ERR duplicate field `id` at line 1 column 14"},
        {R"({"name":null})", "ERR invalid type: null, expected a string at line 1 column 12"},
        {R"({"cooldown_secs":-1})",
         "ERR invalid value: integer `-1`, expected u32 at line 1 column 19"},
        {R"({"cooldown_secs":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        {R"({"cooldown_secs":1.5})",
         "ERR invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
        {R"(["a","b",true,{},[],false,0,"f",1])", "ERR trailing characters at line 1 column 33",
         "ERR invalid length 9, expected 8 elements in sequence"},
        {"null", "ERR invalid type: null, expected struct Action at line 1 column 4"},
        {R"({"trigger":null})",
         "ERR invalid type: null, expected struct Trigger at line 1 column 15"},
        {R"({"trigger":"x"})",
         "ERR invalid type: string \"x\", expected struct Trigger at line 1 column 14"},
        {R"({"steps":null})", "ERR invalid type: null, expected a sequence at line 1 column 13"},
        {R"({"steps":{}})", "ERR invalid type: map, expected a sequence at line 1 column 9"},
        {R"({"steps":[{"type":"delay","ms":1},{"type":"delay"}]})",
         "ERR missing field `ms` at line 1 column 50"},
        // A step's tag given as its position: refused for the steps read straight from text,
        // accepted from a tree and for nested steps.
        {R"({"steps":[{"type":3,"ms":5}]})",
         "ERR invalid type: integer `3`, expected variant identifier at line 1 column 19",
         one_delay},
        {R"({"steps":[[3,5]]})",
         "ERR invalid type: integer `3`, expected variant identifier at line 1 column 12",
         one_delay},
        {R"({"steps":[["random",[[3,5]]]]})",
         edited(defaults,
                {{"steps", R"([{"type":"random","choices":[{"type":"delay","ms":5}]}])"}})},
    });
}

// One bad action fails the list and the good ones before it are not returned: below, the first
// action is valid and the error comes from the second.
TEST(ActionRecords, ActionListsFailAsAWhole) {
    EXPECT_EQ(actions_from_json("[]").value(), std::vector<Action>{});
    // Object and array forms may be mixed within one list.
    auto two = actions_from_json(R"([{"id":"b"},["a"]])");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].id, "b");
    EXPECT_EQ((*two)[1].id, "a");
    // Column 35 is the closing quote of "all", counted from the start of the whole list and not of
    // the action that holds it.
    EXPECT_EQ(actions_from_json(R"([{"id":"a"},{"trigger":{"who":"all"}}])").error().message,
              "unknown variant `all`, expected `anyone` or `only` at line 1 column 35");
    // The column shows how far the reader had gone. A brace is refused before it is consumed,
    // hence column 0, whereas null is read through first, hence column 4 in the next check. The
    // same holds inside an object: for steps, {} fails at column 9 and null at column 13.
    EXPECT_EQ(actions_from_json("{}").error().message,
              "invalid type: map, expected a sequence at line 1 column 0");
    EXPECT_EQ(actions_from_json("null").error().message,
              "invalid type: null, expected a sequence at line 1 column 4");
    // The array form puts id first, so the 1 is taken as the id and refused as a string.
    EXPECT_EQ(Action_from_json("[1]").error().message,
              "invalid type: integer `1`, expected a string at line 1 column 2");
}

// An enum value may be a plain name or an object with that name as its single key and null as its
// value. Read from text, {"follow":{}} is refused for kind, while a tree accepts the empty object
// as well. With two possible names the message says "expected `anyone` or `only`"; with more it
// lists them after "expected one of".
TEST(ActionRecords, TriggerForms) {
    // The gift match is the lenient one: "rose", "" and {"rose":null} all become any, and are
    // written back as any, so the unknown name is lost. The form is still checked, since
    // {"rose":1} fails for its 1. The other enums here refuse an unknown name, and case counts:
    // "Only" is not only. Lists are kept as given, with their order, repeats and negative ids, as
    // the second follower and the -1 show. Gift ids are signed 64-bit, so 9223372036854775808, one
    // past the largest, is refused.
    check_rows<Trigger>({
        {"{}", default_trigger},
        {"[]", default_trigger},
        {R"(["comment","specific",[1],5,true,"exact","hi","only",["list"],["@Bob"]])",
         R"({"kind":"comment","gift":"specific","gift_ids":[1],"min_diamonds":5,"once_per_combo":true,"comment":"exact","text":"hi","who":"only","groups":["list"],"users":["@Bob"]})"},
        {R"(["comment","specific",[1],5,true,"exact","hi","only",["list"],["@Bob"],1])",
         "ERR trailing characters at line 1 column 72",
         "ERR invalid length 11, expected 10 elements in sequence"},
        // "likes" is another name of goal_reached, written back by its own name.
        {R"({"kind":"likes"})", edited(default_trigger, {{"kind", R"("goal_reached")"}})},
        {R"({"kind":{"follow":null}})", edited(default_trigger, {{"kind", R"("follow")"}})},
        {R"({"kind":{"follow":{}}})", "ERR invalid type: map, expected unit at line 1 column 18",
         edited(default_trigger, {{"kind", R"("follow")"}})},
        {R"({"kind":"gifts"})",
         "ERR unknown variant `gifts`, expected one of `gift`, `comment`, `follow`, `share`, "
         "`join`, `super_fan`, `goal_reached`, `likes`, `gift_goal_reached`, "
         "`coin_goal_reached`, `follow_goal_reached`, `share_goal_reached`, `live_start`, "
         "`live_end`, `timer_start`, `timer_end`, `challenge_success`, `challenge_fail` at line 1 "
         "column 15"},
        {R"({"kind":7})", "ERR expected value at line 1 column 9",
         "ERR invalid type: integer `7`, expected string or map"},
        {R"({"kind":null})", "ERR expected value at line 1 column 9",
         "ERR invalid type: null, expected string or map"},
        // A gift match of any other name reads as any; other JSON types still fail.
        {R"({"gift":"rose"})", default_trigger},
        {R"({"gift":""})", default_trigger},
        {R"({"gift":{"rose":null}})", default_trigger},
        {R"({"gift":"min_diamonds"})", edited(default_trigger, {{"gift", R"("min_diamonds")"}})},
        {R"({"gift":5})", "ERR expected value at line 1 column 9",
         "ERR invalid type: integer `5`, expected string or map"},
        {R"({"gift":{"rose":1}})",
         "ERR invalid type: integer `1`, expected unit at line 1 column 17"},
        {R"({"comment":"regex"})",
         "ERR unknown variant `regex`, expected one of `any`, `contains`, `starts_with`, `exact` "
         "at line 1 column 18"},
        {R"({"who":"everyone"})",
         "ERR unknown variant `everyone`, expected `anyone` or `only` at line 1 column 17"},
        {R"({"who":"Only"})",
         "ERR unknown variant `Only`, expected `anyone` or `only` at line 1 column 13"},
        {R"({"groups":["vip"]})",
         "ERR unknown variant `vip`, expected one of `moderator`, `friend`, `fan_club`, "
         "`subscriber`, `follower`, `donor`, `list` at line 1 column 16"},
        {R"({"groups":["moderator","friend","fan_club","subscriber","follower","donor","list","follower"]})",
         edited(
             default_trigger,
             {{"groups",
               R"(["moderator","friend","fan_club","subscriber","follower","donor","list","follower"])"}})},
        {R"({"gift_ids":[5655,-1]})", edited(default_trigger, {{"gift_ids", R"([5655,-1])"}})},
        {R"({"gift_ids":[1.5]})",
         "ERR invalid type: floating point `1.5`, expected i64 at line 1 column 16"},
        {R"({"gift_ids":[9223372036854775808]})",
         "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 32"},
        {R"({"min_diamonds":0})", edited(default_trigger, {{"min_diamonds", R"(0)"}})},
        {R"({"users":null})", "ERR invalid type: null, expected a sequence at line 1 column 13"},
    });
}

// A step's fields can come before its type, so they are held until the object is complete and then
// read for that kind. This moves the error position: in {"type":"delay","ms":-1} the value ends at
// column 23, but the error is given at column 24, the closing brace. Faults in the type itself are
// reported on the spot, such as the second type key at column 29, where that key ends.
TEST(ActionRecords, StepForms) {
    // One result for three inputs: usual order, type last, and the array form, where the kind
    // comes first and its fields follow.
    constexpr std::string_view delay = R"({"type":"delay","ms":1500})";
    // Step fields have no default here: a delay without ms fails, although the KeyCombo inside a
    // key step may be {} or a short array. Lengths do not count the kind, so ["delay",5,6] is
    // reported as 2 entries where 1 is expected. A kind given by position must be below 10, the
    // number of kinds. At the top level the text reader refuses any number, but choices are read
    // from what was held, so a nested 10 gets the range error even when the input is text.
    check_rows<Step>({
        {R"({"type":"delay","ms":1500})", delay},
        {R"({"ms":1500,"type":"delay"})", delay},
        {R"(["delay",1500])", delay},
        {R"({"type":"delay","ms":4294967295})", R"({"type":"delay","ms":4294967295})"},
        {R"({"type":"delay","ms":5,"note":{"x":1}})", R"({"type":"delay","ms":5})"},
        {R"({"type":"sound","sound":"a.mp3","volume":255,"wait":true})",
         R"({"type":"sound","sound":"a.mp3","volume":255,"wait":true})"},
        {R"({"type":"counter","op":"remove","amount":-3})",
         R"({"type":"counter","op":"remove","amount":-3})"},
        {R"({"type":"minecraft","commands":"say a\nsay b"})",
         R"({"type":"minecraft","commands":"say a\nsay b"})"},
        {R"({"type":"key","key":{},"hold_ms":0,"repeat":1})",
         R"({"type":"key","key":{"code":"","ctrl":false,"shift":false,"alt":false,"label":""},"hold_ms":0,"repeat":1})"},
        {R"(["key",["KeyA",true],50,2])",
         R"({"type":"key","key":{"code":"KeyA","ctrl":true,"shift":false,"alt":false,"label":""},"hold_ms":50,"repeat":2})"},
        {R"({"type":"random","choices":[]})", R"({"type":"random","choices":[]})"},
        {R"({"type":"wheel","slices":[{"label":"A","step":{"type":"random","choices":[{"type":"random","choices":[]}]}}]})",
         R"({"type":"wheel","slices":[{"label":"A","step":{"type":"random","choices":[{"type":"random","choices":[]}]}}]})"},
        {R"({"type":"delay"})", "ERR missing field `ms` at line 1 column 16"},
        {R"({"type":"delay","ms":null})",
         "ERR invalid type: null, expected u32 at line 1 column 26"},
        {R"({"type":"delay","ms":-1})",
         "ERR invalid value: integer `-1`, expected u32 at line 1 column 24"},
        {R"({"type":"delay","ms":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
        {R"({"type":"delay","ms":1.5})",
         "ERR invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
        {R"(["delay",5,6])",
         "ERR invalid length 2, expected 1 element in sequence at line 1 column 13"},
        {R"({"type":"sound","sound":"a.mp3","volume":256,"wait":true})",
         "ERR invalid value: integer `256`, expected u8 at line 1 column 57"},
        {R"({"type":"delay","ms":5,"type":"delay"})",
         "ERR duplicate field `type` at line 1 column 29"},
        {R"({"type":"Delay","ms":5})",
         "ERR unknown variant `Delay`, expected one of `sound`, `key`, `webhook`, `delay`, "
         "`timer`, `counter`, `random`, `run_action`, `wheel`, `minecraft` at line 1 column 15"},
        {R"({"type":3,"ms":5})",
         "ERR invalid type: integer `3`, expected variant identifier at line 1 column 9",
         R"({"type":"delay","ms":5})"},
        {R"({"type":10,"ms":5})",
         "ERR invalid type: integer `10`, expected variant identifier at line 1 column 10",
         "ERR invalid value: integer `10`, expected variant index 0 <= i < 10"},
        {R"({"type":"random","choices":[{"type":10}]})",
         "ERR invalid value: integer `10`, expected variant index 0 <= i < 10 at line 1 column 41"},
        {R"({"type":"key","key":"a","hold_ms":0,"repeat":1})",
         "ERR invalid type: string \"a\", expected struct KeyCombo at line 1 column 47"},
        {R"({"type":"key","key":{"ctrl":null},"hold_ms":0,"repeat":1})",
         "ERR invalid type: null, expected a boolean at line 1 column 57"},
        {R"({"type":"key","key":["KeyA",true,false,true,"A",1],"hold_ms":0,"repeat":1})",
         "ERR invalid length 6, expected 5 elements in sequence at line 1 column 74"},
        {R"("delay")",
         "ERR invalid type: string \"delay\", expected internally tagged enum Step at line 1 "
         "column 7"},
        {"null", "ERR invalid type: null, expected internally tagged enum Step at line 1 column 4"},
        {"[]", "ERR missing field `type` at line 1 column 2"},
        {"{}", "ERR missing field `type` at line 1 column 2"},
    });
}

// An array with too few entries names the step kind in its error, whereas one with too many, as in
// StepForms, reports just the lengths.
TEST(ActionRecords, ShortStepArraysNameTheKind) {
    struct Case {
        std::string_view input, expected;
    };
    // Lengths count what follows the kind: ["timer","add"] has 1 of the 2 fields, and
    // ["sound","a",1] has 2 of 3. An added field changes the number expected here.
    const Case cases[] = {
        {R"(["sound"])", "invalid length 0, expected struct variant Step::Sound with 3 elements"},
        {R"(["sound","a",1])",
         "invalid length 2, expected struct variant Step::Sound with 3 elements"},
        {R"(["key",{}])", "invalid length 1, expected struct variant Step::Key with 3 elements"},
        {R"(["webhook"])",
         "invalid length 0, expected struct variant Step::Webhook with 1 element"},
        {R"(["delay"])", "invalid length 0, expected struct variant Step::Delay with 1 element"},
        {R"(["timer","add"])",
         "invalid length 1, expected struct variant Step::Timer with 2 elements"},
        {R"(["counter"])",
         "invalid length 0, expected struct variant Step::Counter with 2 elements"},
        {R"(["random"])", "invalid length 0, expected struct variant Step::Random with 1 element"},
        {R"(["run_action"])",
         "invalid length 0, expected struct variant Step::RunAction with 1 element"},
        {R"(["wheel"])", "invalid length 0, expected struct variant Step::Wheel with 1 element"},
        {R"(["minecraft"])",
         "invalid length 0, expected struct variant Step::Minecraft with 1 element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The text path adds a line and column and the tree path does not. With the position
        // removed, one expected string serves both.
        EXPECT_EQ(strip_position(text_path<Step>(c.input)), "ERR " + std::string(c.expected));
        EXPECT_EQ(tree_path<Step>(c.input), "ERR " + std::string(c.expected));
    }
}

// A slice can be read with a step, an action or both, but it is written with a step only. A
// non-empty action becomes a run_action step when the step is missing or null. Slice B has a null
// step and the action y, so it runs y; slice D has a delay and the action z, so the delay wins and
// z is dropped. An empty action, as in C, leaves the step null. In the array form the action is
// the third entry, as in ["E",null,"w"].
TEST(ActionRecords, WheelSlicesReadTheirActionAsARunActionStep) {
    // Errors inside a slice are placed at the closing brace of the wheel, because slices are read
    // after the whole step has been held. For ["A"] the faulty string ends at column 29 and the
    // error says 31. They name SliceData, the form that is read, rather than WheelSlice, the type
    // that is built.
    check_rows<Step>({
        {R"({"type":"wheel","slices":[{"label":"A","action":"x"},{"label":"B","step":null,"action":"y"},{"label":"C","action":""},{"label":"D","step":{"type":"delay","ms":1},"action":"z"},{},["A"],["E",null,"w"]]})",
         R"({"type":"wheel","slices":[{"label":"A","step":{"type":"run_action","action":"x"}},{"label":"B","step":{"type":"run_action","action":"y"}},{"label":"C","step":null},{"label":"D","step":{"type":"delay","ms":1}},{"label":"","step":null},{"label":"A","step":null},{"label":"E","step":{"type":"run_action","action":"w"}}]})"},
        {R"({"type":"wheel","slices":["A"]})",
         "ERR invalid type: string \"A\", expected struct SliceData at line 1 column 31"},
        {R"({"type":"wheel","slices":[["A",null,"x","y"]]})",
         "ERR invalid length 4, expected 3 elements in sequence at line 1 column 46"},
        {R"({"type":"wheel","slices":[{"label":null}]})",
         "ERR invalid type: null, expected a string at line 1 column 42"},
        {R"({"type":"wheel","slices":[{"action":5}]})",
         "ERR invalid type: integer `5`, expected a string at line 1 column 40"},
        {R"({"type":"wheel","slices":null})",
         "ERR invalid type: null, expected a sequence at line 1 column 30"},
    });
}

TEST(ActionRecords, StepsNestOnlyAsDeepAsTheReaderAllows) {
    // Each random step opens two levels (its object and its choices).
    const auto nested = [](int randoms) {
        std::string text;
        // One random gives {"type":"random","choices":[]}. Each further one sits in the choices of
        // the one before, and the second loop closes them all from the inside out.
        for (int i = 0; i < randoms; ++i) text += R"({"type":"random","choices":[)";
        for (int i = 0; i < randoms; ++i) text += "]}";
        return text;
    };
    // 63 randoms open 126 levels and are accepted; 64 open 128 and are refused. As a random adds
    // two levels at a time, 127 is not tried here.
    const std::string deepest = nested(63);
    // The input can serve as the expected output because it is already compact and has its keys in
    // the order they are written.
    EXPECT_EQ(text_path<Step>(deepest), deepest);
    EXPECT_EQ(tree_path<Step>(deepest), deepest);
    EXPECT_EQ(strip_position(text_path<Step>(nested(64))), "ERR recursion limit exceeded");
    // The prefix is PARSE and not ERR: on this path the text must become a tree before any step is
    // read from it, and that is where the depth runs out.
    EXPECT_EQ(strip_position(tree_path<Step>(nested(64))), "PARSE recursion limit exceeded");
}

// The op is read from the held fields of the step, so {"set":{}} is accepted here on both paths,
// unlike the kind of a trigger read from text. The object must have exactly one key: none and two
// give the same error. The two kinds of step have separate lists of ops, and reset belongs to the
// timer alone.
TEST(ActionRecords, TimerAndCounterOps) {
    check_rows<Step>({
        {R"({"type":"timer","op":{"set":null},"seconds":1})",
         R"({"type":"timer","op":"set","seconds":1})"},
        {R"({"type":"timer","op":{"set":{}},"seconds":1})",
         R"({"type":"timer","op":"set","seconds":1})"},
        {R"({"type":"timer","op":"reset","seconds":0})",
         R"({"type":"timer","op":"reset","seconds":0})"},
        {R"({"type":"timer","op":{"set":1},"seconds":1})",
         "ERR invalid type: integer `1`, expected unit at line 1 column 43"},
        {R"({"type":"timer","op":{},"seconds":1})",
         "ERR invalid value: map, expected map with a single key at line 1 column 36"},
        {R"({"type":"timer","op":{"add":null,"set":null},"seconds":1})",
         "ERR invalid value: map, expected map with a single key at line 1 column 57"},
        {R"({"type":"timer","op":"Set","seconds":1})",
         "ERR unknown variant `Set`, expected one of `add`, `remove`, `set`, `reset` at line 1 "
         "column 39"},
        {R"({"type":"counter","op":"reset","amount":1})",
         "ERR unknown variant `reset`, expected one of `add`, `remove`, `set` at line 1 column 42"},
    });
}

namespace {
// The written form of a gift whose user is all defaults. The user has no roles key, since roles
// are left out when none is set. gift_with() in LiveTriggerFieldValues cuts values out of this
// text, so a key name must not appear twice in it.
constexpr std::string_view gift_data =
    R"({"user":{"nickname":"","handle":"","user_id":0,"avatar":null},"gift_id":1,"name":"Rose","diamonds":1,"new_gifts":1,"combo_total":1,"streakable":true,"combo_ended":false})";
std::string gift_event() {
    return R"({"type":"gift","data":)" + std::string(gift_data) + "}";
}
}  // namespace

// An event is an object with type and data in either order, or an array of exactly these two.
// Kinds without content take a missing or null data in the object form, but the array form needs
// its second entry: ["live_start"] fails where ["live_start",null] passes. Kinds with content
// refuse both a missing and a null data.
TEST(ActionRecords, LiveTriggerForms) {
    // One expected text for the gifts below, whether their data is an object or an array, comes
    // before or after the type, or has unknown keys around it.
    const std::string gift = gift_event();
    // Data that comes before the type is held until the kind is known. For
    // {"data":{},"type":"timer_end"} the error is at column 29, the end of the kind's name, while
    // with the type first it is raised at the data itself. A gift's data may be an array of its 8
    // fields, but a comment's must be an object. A kind's position runs from 0 for gift to 15 for
    // challenge_fail, so 16 is the first one out of range.
    check_rows<LiveTrigger>({
        {R"({"type":"live_start"})", R"({"type":"live_start"})"},
        {R"({"type":"live_start","data":null})", R"({"type":"live_start"})"},
        {R"(["live_start",null])", R"({"type":"live_start"})"},
        {R"({"data":null,"type":"timer_end"})", R"({"type":"timer_end"})"},
        {R"({"type":"live_start","data":{}})",
         "ERR invalid type: map, expected unit variant LiveTrigger::LiveStart at line 1 column 28"},
        {R"({"type":"live_start","data":[]})",
         "ERR invalid type: sequence, expected unit variant LiveTrigger::LiveStart at line 1 "
         "column 28"},
        {R"({"data":{},"type":"timer_end"})",
         "ERR invalid type: map, expected unit variant LiveTrigger::TimerEnd at line 1 column 29"},
        {R"(["live_start"])",
         "ERR invalid length 1, expected adjacently tagged enum LiveTrigger at line 1 column 14"},
        {"[]",
         "ERR invalid length 0, expected adjacently tagged enum LiveTrigger at line 1 column 2"},
        {R"({"data":{"user":{},"gift_id":1,"name":"Rose","diamonds":1,"new_gifts":1,"combo_total":1,"streakable":true,"combo_ended":false},"type":"gift"})",
         gift},
        {R"({"id":1,"type":"gift","x":2,"data":{"user":{},"gift_id":1,"name":"Rose","diamonds":1,"new_gifts":1,"combo_total":1,"streakable":true,"combo_ended":false,"extra":[1]},"z":3})",
         gift},
        {R"({"type":"gift","data":[{},1,"Rose",1,1,1,true,false]})", gift},
        {R"({"type":{"gift":null},"data":[{},1,"Rose",1,1,1,true,false]})", gift},
        {R"({"type":{"gift":{}},"data":[{},1,"Rose",1,1,1,true,false]})",
         "ERR invalid type: map, expected unit at line 1 column 16", gift},
        {R"(["gift",[{},1,"Rose",1,1,1,true,false]])", gift},
        // A kind's position is taken from a tree only.
        {"[0,[{},1,\"Rose\",1,1,1,true,false]]",
         "ERR invalid type: integer `0`, expected variant identifier at line 1 column 2", gift},
        {"[16,null]",
         "ERR invalid type: integer `16`, expected variant identifier at line 1 column 3",
         "ERR invalid value: integer `16`, expected variant index 0 <= i < 16"},
        {R"(["gift",[{},1,"Rose",1,1,1,true,false],1])",
         "ERR trailing characters at line 1 column 40",
         "ERR invalid length 3, expected 2 elements in sequence"},
        {R"({"type":"gift","data":{"user":{},"gift_id":1,"name":"Rose","diamonds":1,"new_gifts":1,"combo_total":1,"streakable":true}})",
         "ERR missing field `combo_ended` at line 1 column 120"},
        {R"({"type":"gift","data":[{},1,"Rose",1,1,1,true]})",
         "ERR invalid length 7, expected struct GiftTrigger with 8 elements at line 1 column 46"},
        {R"({"type":"gift","data":[{},1,"Rose",1,1,1,true,false,0]})",
         "ERR trailing characters at line 1 column 53",
         "ERR invalid length 9, expected 8 elements in sequence"},
        {R"({"type":"gift","data":null})",
         "ERR invalid type: null, expected struct GiftTrigger with 8 elements at line 1 column 26"},
        {R"({"type":"gift","data":"x"})",
         "ERR invalid type: string \"x\", expected struct GiftTrigger with 8 elements at line 1 "
         "column 25"},
        {R"({"type":"comment","data":[{},"hi"]})",
         "ERR invalid type: sequence, expected struct variant LiveTrigger::Comment at line 1 "
         "column 25"},
        {R"({"type":"super_fan","data":null})",
         "ERR invalid type: null, expected struct variant LiveTrigger::SuperFan at line 1 column "
         "31"},
        {R"({"type":"Gift","data":{}})",
         "ERR unknown variant `Gift`, expected one of `gift`, `comment`, `likes`, `follow`, "
         "`share`, `join`, `super_fan`, `goal_reached`, `gift_goal_reached`, "
         "`metric_goal_reached`, `live_start`, `live_end`, `timer_start`, `timer_end`, "
         "`challenge_success`, `challenge_fail` at line 1 column 14"},
        {R"({"type":"follow","type":"follow","data":{"user":{}}})",
         "ERR duplicate field `type` at line 1 column 23"},
        {R"({"type":"follow","data":{"user":{}},"data":{"user":{}}})",
         "ERR duplicate field `data` at line 1 column 42"},
        {R"({"data":{"user":{}},"data":{"user":{}},"type":"follow"})",
         "ERR duplicate field `data` at line 1 column 26"},
        {R"({"type":"follow","data":{}})", "ERR missing field `user` at line 1 column 26"},
        {R"({"type":"follow"})", "ERR missing field `data` at line 1 column 17"},
        {R"({"data":{"user":{}}})", "ERR missing field `type` at line 1 column 20"},
        {"{}", "ERR missing field `type` at line 1 column 2"},
        {"null",
         "ERR invalid type: null, expected adjacently tagged enum LiveTrigger at line 1 column 4"},
        {R"({"type":5,"data":{}})", "ERR expected value at line 1 column 9",
         "ERR invalid type: integer `5`, expected string or map"},
    });
}

TEST(ActionRecords, LiveTriggerFieldValues) {
    // Builds a gift event with one field changed. The quote in front of the key matters: without
    // it, name would be found inside nickname.
    auto gift_with = [](std::string_view key, std::string_view value) {
        std::string data(gift_data);
        // The 3 covers the two quotes and the colon, so the position is the first character of the
        // value. The key must exist, as a failed search is not detected and the wrong characters
        // would be replaced.
        auto at = data.find("\"" + std::string(key) + "\":") + key.size() + 3;
        // The value is taken to end at the next comma or closing brace, which holds for the plain
        // values edited here but not for user, whose object contains commas.
        data.replace(at, data.find_first_of(",}", at) - at, value);
        return R"({"type":"gift","data":)" + data + "}";
    };
    // The column is where the refused value ends. The value of new_gifts starts at column 136, so
    // -1 ends at 137 and the ten digits of 4294967296 at 145. The signs differ by field: gift_id
    // and goal accept negatives, while new_gifts and progress do not. progress takes the full
    // unsigned 64-bit range, up to 18446744073709551615.
    check_rows<LiveTrigger>({
        {gift_with("gift_id", "-5"), gift_with("gift_id", "-5")},
        {gift_with("new_gifts", "4294967296"),
         "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 145"},
        {gift_with("new_gifts", "-1"),
         "ERR invalid value: integer `-1`, expected u32 at line 1 column 137"},
        {gift_with("diamonds", "1.0"),
         "ERR invalid type: floating point `1.0`, expected i64 at line 1 column 124"},
        {gift_with("diamonds", "\"1\""),
         "ERR invalid type: string \"1\", expected i64 at line 1 column 124"},
        {gift_with("streakable", "1"),
         "ERR invalid type: integer `1`, expected a boolean at line 1 column 167"},
        {gift_with("name", "null"),
         "ERR invalid type: null, expected a string at line 1 column 107"},
        {R"({"type":"gift","data":{"user":null}})",
         "ERR invalid type: null, expected struct TriggerUser at line 1 column 34"},
        {R"({"type":"challenge_success","data":{"progress":18446744073709551615,"goal":1}})",
         R"({"type":"challenge_success","data":{"progress":18446744073709551615,"goal":1}})"},
        {R"({"type":"challenge_fail","data":{"progress":-1,"goal":1}})",
         "ERR invalid value: integer `-1`, expected u64 at line 1 column 46"},
        {R"({"type":"goal_reached","data":{"goal":-1,"value":2}})",
         R"({"type":"goal_reached","data":{"goal":-1,"value":2}})"},
        {R"({"type":"likes","data":{"user":{"nickname":"N"},"count":3,"total":10}})",
         R"({"type":"likes","data":{"user":{"nickname":"N","handle":"","user_id":0,"avatar":null},"count":3,"total":10}})"},
        {R"({"type":"metric_goal_reached","data":{"metric":{"follows":null},"goal":5,"value":6}})",
         R"({"type":"metric_goal_reached","data":{"metric":"follows","goal":5,"value":6}})"},
        {R"({"type":"metric_goal_reached","data":{"metric":"Follows","goal":5,"value":6}})",
         "ERR unknown variant `Follows`, expected one of `coins`, `follows`, `shares` at line 1 "
         "column 56"},
    });
}

// Roles are written only if at least one is set, and then with all seven flags. An empty roles
// object therefore disappears, while gift_giver alone brings back the six false ones. A null
// avatar and an empty avatar are different values and stay so. null is accepted for the avatar but
// not for roles, nickname or user_id.
TEST(ActionRecords, TriggerUserForms) {
    constexpr std::string_view nobody = R"({"nickname":"","handle":"","user_id":0,"avatar":null})";
    // A user_id must be written as an integer. 1e3 is a whole number but counts as floating point,
    // and is shown as 1000.0. 18446744073709551616 is one more than 64 unsigned bits can hold, so
    // the reader turns it into floating point, and the error speaks of a wrong type rather than of
    // a value out of range.
    check_rows<TriggerUser>({
        {"{}", nobody},
        {R"({"roles":{}})", nobody},
        {R"({"avatar":null})", nobody},
        {R"({"avatar":""})", R"({"nickname":"","handle":"","user_id":0,"avatar":""})"},
        {R"({"roles":{"gift_giver":true}})",
         R"({"nickname":"","handle":"","user_id":0,"avatar":null,"roles":{"follower":false,"friend":false,"subscriber":false,"moderator":false,"fan_club":false,"gift_giver":true,"donor":false}})"},
        {R"({"user_id":18446744073709551615,"x":[{}]})",
         R"({"nickname":"","handle":"","user_id":18446744073709551615,"avatar":null})"},
        {R"(["a","b",42])", R"({"nickname":"a","handle":"b","user_id":42,"avatar":null})"},
        {R"(["a","b",42,"p",[true]])",
         R"({"nickname":"a","handle":"b","user_id":42,"avatar":"p","roles":{"follower":true,"friend":false,"subscriber":false,"moderator":false,"fan_club":false,"gift_giver":false,"donor":false}})"},
        {R"(["a","b",42,null,[],1])", "ERR trailing characters at line 1 column 21",
         "ERR invalid length 6, expected 5 elements in sequence"},
        {R"({"roles":null})",
         "ERR invalid type: null, expected struct ViewerRoles at line 1 column 13"},
        {R"({"roles":"x"})",
         "ERR invalid type: string \"x\", expected struct ViewerRoles at line 1 column 12"},
        {R"({"roles":{"friend":1}})",
         "ERR invalid type: integer `1`, expected a boolean at line 1 column 20"},
        {R"({"roles":[true,false,false,false,false,false,false,true]})",
         "ERR trailing characters at line 1 column 52",
         "ERR invalid length 8, expected 7 elements in sequence"},
        {R"({"nickname":null})", "ERR invalid type: null, expected a string at line 1 column 16"},
        {R"({"user_id":null})", "ERR invalid type: null, expected u64 at line 1 column 15"},
        {R"({"user_id":-1})", "ERR invalid value: integer `-1`, expected u64 at line 1 column 13"},
        {R"({"user_id":1.5})",
         "ERR invalid type: floating point `1.5`, expected u64 at line 1 column 14"},
        {R"({"user_id":1e3})",
         "ERR invalid type: floating point `1000.0`, expected u64 at line 1 column 14"},
        {R"({"user_id":18446744073709551616})",
         "ERR invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column "
         "31"},
        {R"({"user_id":"5"})", "ERR invalid type: string \"5\", expected u64 at line 1 column 14"},
        {R"({"nickname":"a","x":{"y":1},"nickname":"b"})",
         "ERR duplicate field `nickname` at line 1 column 38"},
        {"null", "ERR invalid type: null, expected struct TriggerUser at line 1 column 4"},
        {R"("x")",
         "ERR invalid type: string \"x\", expected struct TriggerUser at line 1 column 3"},
    });
}

// The same enum forms as a trigger's kind, read here as a whole document. From text, anything that
// can be neither a name nor a one-key object gives a bare "expected value"; a tree says what it
// found instead.
TEST(ActionRecords, GoalMetricForms) {
    check_rows<GoalMetric>({
        {R"("follows")", R"("follows")"},
        {R"({"follows":null})", R"("follows")"},
        {R"({"follows":{}})", "ERR invalid type: map, expected unit at line 1 column 11",
         R"("follows")"},
        {R"("Follows")",
         "ERR unknown variant `Follows`, expected one of `coins`, `follows`, `shares` at line 1 "
         "column 9"},
        {R"("views")",
         "ERR unknown variant `views`, expected one of `coins`, `follows`, `shares` at line 1 "
         "column 7"},
        {"1", "ERR expected value at line 1 column 1",
         "ERR invalid type: integer `1`, expected string or map"},
        {"{}", "ERR expected value at line 1 column 2",
         "ERR invalid value: map, expected map with a single key"},
        {"null", "ERR expected value at line 1 column 1",
         "ERR invalid type: null, expected string or map"},
    });
}

TEST(ActionRecords, GoalMetricFacts) {
    struct Case {
        GoalMetric metric;
        std::size_t index;
        TriggerKind kind;
        std::string_view name, unit, path;
    };
    // The index follows the order in which the names are listed when a metric is refused: coins,
    // follows, shares. Each metric has its own trigger kind, although all of them arrive as one
    // metric_goal_reached event.
    const Case cases[] = {
        {GoalMetric::Coins, 0, TriggerKind::CoinGoalReached, "Objectif de pièces", "pièces",
         "coin-goal"},
        {GoalMetric::Follows, 1, TriggerKind::FollowGoalReached, "Objectif de follows", "follows",
         "follow-goal"},
        {GoalMetric::Shares, 2, TriggerKind::ShareGoalReached, "Objectif de partages", "partages",
         "share-goal"},
    };
    for (const auto& c : cases) {
        // The path is different for each metric, so it tells which case failed.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(index(c.metric), c.index);
        EXPECT_EQ(trigger_kind(c.metric), c.kind);
        EXPECT_EQ(name(c.metric), c.name);
        EXPECT_EQ(unit(c.metric), c.unit);
        EXPECT_EQ(path(c.metric), c.path);
    }
    // is_empty() matches the rule seen in TriggerUserForms for leaving roles out. One flag is
    // enough to make it false; were it to stay true, a viewer's roles could be lost on writing.
    EXPECT_TRUE(ViewerRoles{}.is_empty());
    EXPECT_FALSE((ViewerRoles{.gift_giver = true}).is_empty());
}

TEST(ActionRecords, WhatIsWrittenReadsBack) {
    // Chosen to stress the writer: an accent and quotes in the nickname, the largest 64-bit id,
    // and two roles set so that the roles are written. The member friend_ is written as friend.
    const TriggerUser viewer{"Zoé \"z\"", "@zoe", 18446744073709551615u, "https://a/b.png",
                             ViewerRoles{.friend_ = true, .donor = true}};
    // One slice has no step and must come back without one, not with an empty run_action. The
    // other holds a random with two steps, which makes steps nest inside steps.
    const Step wheel{Step::Wheel{{
        WheelSlice{"vide", std::nullopt},
        WheelSlice{
            "A", Step{Step::Random{{Step{Step::Delay{0}}, Step{Step::Minecraft{"say a\nsay b"}}}}}},
    }}};
    // Every field differs from its default, even min_diamonds, which is 0 here instead of 1. A
    // field forgotten by the writer would read back as its default and fail the comparison; with
    // default values that loss would go unseen. The steps include each of the ten kinds, several
    // with numbers at their limits: volume 255, delay 4294967295 and the smallest signed 64-bit
    // amount. The wheel appears both on its own and inside a random.
    Action action{"id-1",
                  "Cadeau",
                  false,
                  Trigger{TriggerKind::Comment,
                          GiftMatch::Specific,
                          {5655, -1},
                          0,
                          true,
                          TextMatch::StartsWith,
                          "!son",
                          UserMatch::Only,
                          {ViewerGroup::List, ViewerGroup::FanClub},
                          {"@Bob"}},
                  {Step{Step::Sound{"a.mp3", 255, true}},
                   Step{Step::Key{KeyCombo{"KeyA", true, false, true, "A"}, 50, 2}},
                   Step{Step::Webhook{"https://x/{nickname}"}}, Step{Step::Delay{4294967295u}},
                   Step{Step::Timer{TimerOp::Reset, 90}},
                   Step{Step::Counter{CounterOp::Remove, INT64_MIN}}, Step{Step::Random{{wheel}}},
                   Step{Step::RunAction{""}}, wheel, Step{Step::Minecraft{"/say {nickname}"}}},
                  true,
                  30,
                  "Jeux"};
    check_round_trip(action);
    // The round trip proves only that writer and reader agree with each other. This fixes the
    // digits actually written for the smallest amount, whose positive counterpart does not fit the
    // type.
    EXPECT_NE(
        to_json(action).find(R"({"type":"counter","op":"remove","amount":-9223372036854775808})"),
        std::string::npos);

    // One event of each of the 16 kinds, in the order of their positions, so that events[3] is a
    // follow and events[12] a timer_start in the checks below. The likes event has a default user,
    // which covers the case without roles.
    const LiveTrigger events[] = {
        {LiveTrigger::Gift{GiftTrigger{viewer, -5, "Rose", 1, 4294967295u, 3, true, true}}},
        {LiveTrigger::Comment{viewer, "salut"}},
        {LiveTrigger::Likes{TriggerUser{}, 15, -1}},
        {LiveTrigger::Follow{viewer}},
        {LiveTrigger::Share{viewer}},
        {LiveTrigger::Join{viewer}},
        {LiveTrigger::SuperFan{viewer}},
        {LiveTrigger::GoalReached{-1, INT64_MAX}},
        {LiveTrigger::GiftGoalReached{10, 11}},
        {LiveTrigger::MetricGoalReached{GoalMetric::Shares, 5, 6}},
        {LiveTrigger::LiveStart{}},
        {LiveTrigger::LiveEnd{}},
        {LiveTrigger::TimerStart{}},
        {LiveTrigger::TimerEnd{}},
        {LiveTrigger::ChallengeSuccess{UINT64_MAX, 0}},
        {LiveTrigger::ChallengeFail{1, 2}},
    };
    for (const auto& event : events) check_round_trip(event);
    // A kind without content is written without a data key, although a null data is accepted when
    // reading.
    EXPECT_EQ(LiveTrigger_to_json(events[12]), R"({"type":"timer_start"})");
    EXPECT_EQ(
        LiveTrigger_to_json(events[3]),
        R"({"type":"follow","data":{"user":{"nickname":"Zoé \"z\"","handle":"@zoe","user_id":18446744073709551615,"avatar":"https://a/b.png","roles":{"follower":false,"friend":true,"subscriber":false,"moderator":false,"fan_club":false,"gift_giver":false,"donor":true}}}})");
    // An empty array is a user with default fields, just as {} is.
    EXPECT_EQ(LiveTrigger_from_json(R"({"type":"join","data":{"user":[]}})").value(),
              LiveTrigger{LiveTrigger::Join{}});
    // Position 11 is live_end. It is accepted because this function starts from a parsed tree; the
    // same text given to the text reader would be refused at the number.
    EXPECT_EQ(LiveTrigger_from_content(parse("[11,null]").value()).value(),
              LiveTrigger{LiveTrigger::LiveEnd{}});
}
