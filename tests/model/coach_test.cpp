// The coach's records: labels and operations, and their JSON forms on both reading paths.
#include "model/coach.hpp"

#include "support/record_rows.hpp"

#include <gtest/gtest.h>

using namespace brivol;
using testing_support::check_outcomes;

namespace {

// Compares the coach's labels, groups, tones and settings operations with literal values, then
// runs tables of JSON texts through check_outcomes. A row there holds an input and either the text
// expected when the record is written back or a message after ERR. Where the two reading paths
// word a refusal differently, the row has a third string. The strings at namespace scope are
// spliced into the rows of larger records, so a change to a note's fields or their order reaches
// the view, journal, overview and simulation tests too. They are built from one another in order
// of definition, so a string has to stand below those it uses.
const std::string facts_none =
    R"({"coins":null,"usual":null,"window_min":null,"percent":null,"rank":null,)"
    R"("absent_days":null,"missed_lives":null,"previous":null,"users":[]})";
// The short form of a note: detail and idea are left out and facts is an empty object. Reading it
// has to fill these in, which is why the text expected back is the longer note_out.
const std::string note_in =
    R"({"id":1,"kind":"vip","text":"Lea arrive","at_ms":-5,"minute":3,"facts":{}})";
// The same note written whole, with absent optional fields as null in their declared places. The
// final brace closes the note, since facts_none brings only its own pair.
const std::string note_out =
    R"({"id":1,"kind":"vip","text":"Lea arrive","detail":null,"idea":null,"at_ms":-5,)"
    R"("minute":3,"facts":)" +
    facts_none + "}";
// The tail of the message for an unknown note kind. The names are compared as one text, so their
// order and punctuation count, and a new or moved kind changes this string as well.
const std::string note_kinds =
    "`vip`, `regular`, `first_gift`, `big_gift`, `leader`, `drop`, `peak`, `audience`, "
    "`record_gifts`, `record_viewers`";

// The loop covers just the kinds in its table, so a new kind goes unchecked until it gets a row
// with its label and group.
TEST(CoachLabels, NoteKindsWithTheirGroups) {
    struct Case {
        NoteKind kind;
        std::string_view label;
        NoteGroup group;
    };
    const Case cases[] = {
        {NoteKind::Vip, "VIP qui arrive", NoteGroup::People},
        {NoteKind::Regular, "Habitué de retour", NoteGroup::People},
        {NoteKind::FirstGift, "Premier cadeau", NoteGroup::Gifts},
        {NoteKind::BigGift, "Gros cadeau", NoteGroup::Gifts},
        {NoteKind::Leader, "Nouveau n°1", NoteGroup::Gifts},
        {NoteKind::Drop, "Baisse de cadeaux", NoteGroup::Rhythm},
        {NoteKind::Peak, "Pic de cadeaux", NoteGroup::Rhythm},
        {NoteKind::Audience, "Spectateurs", NoteGroup::Rhythm},
        {NoteKind::RecordGifts, "Record de cadeaux", NoteGroup::Records},
        {NoteKind::RecordViewers, "Record de spectateurs", NoteGroup::Records},
    };
    for (const auto& c : cases) {
        // The two expectations below are the same lines for all rows, so the trace puts the
        // expected label in a failure message to show which row broke.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(label(c.kind), c.label);
        EXPECT_EQ(group(c.kind), c.group);
    }
}

TEST(CoachLabels, ResponsesAndSensitivities) {
    const std::pair<NoteResponse, std::string_view> responses[] = {
        {NoteResponse::Useful, "Utile"},          {NoteResponse::NotUseful, "Pas utile"},
        {NoteResponse::Closed, "Fermé"},          {NoteResponse::Expired, "Sans réponse"},
        {NoteResponse::Muted, "Ne pas déranger"}, {NoteResponse::NotShown, "Pas affiché"},
    };
    // The expected side is a string_view, so the comparison is by characters and not by address.
    // Accents and capitals must match exactly.
    for (const auto& [response, text] : responses) EXPECT_EQ(label(response), text);
    EXPECT_EQ(label(Sensitivity::Fewer), "Moins de messages");
    EXPECT_EQ(label(Sensitivity::Balanced), "Équilibré");
    EXPECT_EQ(label(Sensitivity::More), "Plus de messages");
}

// label is overloaded for groups as well as kinds, responses and sensitivities, and the argument's
// type picks the one under test. Adjacent literals in the table join into one text, so the space
// before a closing quote, as after "une", is part of the expected description.
TEST(CoachLabels, NoteGroups) {
    struct Case {
        NoteGroup group;
        std::string_view label, description;
    };
    const Case cases[] = {
        {NoteGroup::People, "Qui arrive",
         "Tes meilleurs donateurs quand ils arrivent, et tes habitués qui reviennent après une "
         "absence."},
        {NoteGroup::Gifts, "Cadeaux marquants",
         "Les premiers cadeaux, les gros cadeaux, et quand quelqu'un passe n°1 du live."},
        {NoteGroup::Rhythm, "Rythme du live",
         "Quand les cadeaux ou les spectateurs s'écartent nettement de d'habitude."},
        {NoteGroup::Records, "Records",
         "Quand ce live bat ton record de cadeaux ou de spectateurs."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(label(c.group), c.label);
        EXPECT_EQ(description(c.group), c.description);
    }
}

// The learning label carries its two counts: Learning{2, 6} gives "(2/6 lives)". The row with
// 4294967295 and 0 shows that the largest 32-bit count prints unsigned and that a needed count of
// zero is printed as it stands.
TEST(CoachLabels, PaceLabelsAndTones) {
    struct Case {
        Pace pace;
        std::string label;
        std::string_view tone;
    };
    // Unknown, Learning and Quiet share the tone "none", so the tone alone can't tell them apart;
    // the label does. The inner braces build a Pace from one of its alternatives.
    const Case cases[] = {
        {{Pace::Unknown{}}, "Pas de comparaison possible à ce moment du live", "none"},
        {{Pace::Learning{2, 6}}, "Le coach apprend tes habitudes (2/6 lives)", "none"},
        {{Pace::Learning{4294967295u, 0}},
         "Le coach apprend tes habitudes (4294967295/0 lives)",
         "none"},
        {{Pace::Quiet{}}, "Peu de cadeaux d'habitude à ce moment", "none"},
        {{Pace::Good{}}, "Cadeaux : comme d'habitude ou plus", "good"},
        {{Pace::Watch{}}, "Cadeaux : un peu sous d'habitude", "watch"},
        {{Pace::Low{}}, "Cadeaux : bien sous d'habitude", "low"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pace.label(), c.label);
        EXPECT_EQ(c.pace.tone(), c.tone);
    }
}

// Later repeats are dropped and the rest keeps its order. Rhythm, People, Rhythm, People, Records
// becomes Rhythm, People, Records; a result sorted into the order people, gifts, rhythm, records
// would fail that row, because People would come first.
TEST(CoachSettingsOps, SanitizedKeepsEachGroupAtItsFirstPlace) {
    using G = NoteGroup;
    struct Case {
        std::vector<G> off, clean;
    };
    const Case cases[] = {
        {{}, {}},
        {{G::Gifts, G::Gifts}, {G::Gifts}},
        {{G::People, G::Records, G::People}, {G::People, G::Records}},
        {{G::Rhythm, G::People, G::Rhythm, G::People, G::Records},
         {G::Rhythm, G::People, G::Records}},
    };
    for (const auto& c : cases) {
        // Both values differ from the defaults, which are true and balanced. A sanitized() that
        // cleaned the list but began from fresh settings would therefore fail the two checks after
        // the list.
        CoachSettings settings{false, Sensitivity::More, c.off};
        CoachSettings clean = settings.sanitized();
        EXPECT_EQ(clean.off, c.clean);
        EXPECT_FALSE(clean.open_with_live);
        EXPECT_EQ(clean.sensitivity, Sensitivity::More);
    }
}

// The list names what is switched off, so a group missing from it is on. Rhythm stands in it twice
// and still counts as off, so is_on gives the right answer on a list that has not been through
// sanitized().
TEST(CoachSettingsOps, IsOnWhenNotSwitchedOff) {
    CoachSettings settings;
    settings.off = {NoteGroup::Rhythm, NoteGroup::Rhythm};
    EXPECT_TRUE(settings.is_on(NoteGroup::People));
    EXPECT_TRUE(settings.is_on(NoteGroup::Gifts));
    EXPECT_FALSE(settings.is_on(NoteGroup::Rhythm));
    EXPECT_TRUE(settings.is_on(NoteGroup::Records));
}

// Objects may have their fields in another order, and unknown fields are skipped even when they
// hold nested values. Arrays are read by position. An enum is taken as a name or as an object with
// that name as its one key and null as its value, so {"peak":null} comes back as "peak".
TEST(CoachJson, Notes) {
    // A bad value is reported before missing fields, so {"minute":-1} can test the range without
    // an id or kind. Field names are matched with their case: "Kind" is skipped as unknown and
    // kind is then missing. A repeated field is refused even if its first value was null. An array
    // of nine is where the paths differ: one stops at the extra text, the other counts the
    // elements. An array that is too short gets the same message on both.
    check_outcomes<CoachNote>({
        {note_in, note_out},
        {R"({"zz":{"a":[1,{"b":null}]},"facts":{},"minute":3,"at_ms":-5,"text":"Lea arrive",)"
         R"("kind":"vip","id":1,"yy":[true]})",
         note_out},
        {R"([1,"vip","Lea arrive",null,null,-5,3,{}])", note_out},
        {R"([1,"vip","Lea arrive",null,null,-5,3,[]])", note_out},
        {R"({"id":18446744073709551615,"kind":{"peak":null},"text":"","detail":"d","idea":"i",)"
         R"("at_ms":-1,"minute":4294967295,"facts":[600,1000,10]})",
         R"({"id":18446744073709551615,"kind":"peak","text":"","detail":"d","idea":"i",)"
         R"("at_ms":-1,"minute":4294967295,"facts":{"coins":600,"usual":1000,"window_min":10,)"
         R"("percent":null,"rank":null,"absent_days":null,"missed_lives":null,"previous":null,)"
         R"("users":[]}})"},
        {R"({"id":1,"Kind":"vip"})", "ERR missing field `kind`"},
        {R"({"id":1,"kind":"vip","text":"t","at_ms":0,"minute":0})", "ERR missing field `facts`"},
        {R"({"id":1,"detail":null,"detail":"d"})", "ERR duplicate field `detail`"},
        {R"([1,"vip","t"])", "ERR invalid length 3, expected struct CoachNote with 8 elements"},
        {R"([1,"vip","t",null,null,-5,3,{},0])", "ERR trailing characters",
         "ERR invalid length 9, expected 8 elements in sequence"},
        {R"({"minute":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"minute":-1})", "ERR invalid value: integer `-1`, expected u32"},
        {R"({"minute":25.0})", "ERR invalid type: floating point `25.0`, expected u32"},
        {R"({"at_ms":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":"5"})", "ERR invalid type: string \"5\", expected u64"},
        {R"({"kind":"VIP"})", "ERR unknown variant `VIP`, expected one of " + note_kinds},
        {R"({"kind":{"peak":1}})", "ERR invalid type: integer `1`, expected unit"},
        {R"({"kind":{"peak":{}}})", "ERR invalid type: map, expected unit"},
        {R"({"facts":null})", "ERR invalid type: null, expected struct NoteFacts"},
        {R"("x")", "ERR invalid type: string \"x\", expected struct CoachNote"},
    });
}

// With a default for each field, an array may stop early or be empty, as in the note row where
// [600,1000,10] fills coins, usual and window_min and leaves the rest at their defaults.
TEST(CoachJson, NoteFactsAreAllDefaulted) {
    // Null is accepted for the optional numbers but not for users, which is a list and defaults to
    // []. The list is kept as given: [3,1,3] comes back with its order and its repeat. percent
    // takes negative values, while a user id of -1 is refused.
    check_outcomes<NoteFacts>({
        {"{}", facts_none},
        {"[]", facts_none},
        {R"({"percent":-40,"coins":null,"users":[3,1,3]})",
         R"({"coins":null,"usual":null,"window_min":null,"percent":-40,"rank":null,)"
         R"("absent_days":null,"missed_lives":null,"previous":null,"users":[3,1,3]})"},
        {"[1,2,3,4,5,6,7,8,[9]]",
         R"({"coins":1,"usual":2,"window_min":3,"percent":4,"rank":5,"absent_days":6,)"
         R"("missed_lives":7,"previous":8,"users":[9]})"},
        {"[1,2,3,4,5,6,7,8,[9],10]", "ERR trailing characters",
         "ERR invalid length 10, expected 9 elements in sequence"},
        {R"({"rank":null,"rank":1})", "ERR duplicate field `rank`"},
        {R"({"users":null})", "ERR invalid type: null, expected a sequence"},
        {R"({"users":[-1]})", "ERR invalid value: integer `-1`, expected u64"},
        {"null", "ERR invalid type: null, expected struct NoteFacts"},
    });
}

// The object form is accepted on reading but the plain name is what gets written. Names are
// matched with their case, so "Useful" is unknown.
TEST(CoachJson, ResponsesAreWrittenAsTheirNames) {
    check_outcomes<NoteResponse>({
        {R"("not_shown")", R"("not_shown")"},
        {R"({"not_useful":null})", R"("not_useful")"},
        {R"("Useful")",
         "ERR unknown variant `Useful`, expected one of `useful`, `not_useful`, `closed`, "
         "`expired`, `muted`, `not_shown`"},
    });
}

// The tag sits beside the variant's own fields and may come after them, as in
// {"lives":2,"pace":"learning","needed":6}, so fields met before the tag must be kept until the
// variant is known. In an array the tag has to come first.
TEST(CoachJson, Pace) {
    const std::string learning = R"({"pace":"learning","lives":2,"needed":6})";
    // An extra field is ignored in an object but an extra element is refused in an array: "good"
    // with lives passes, ["low",0] does not. The lengths in these messages leave out the tag, so
    // ["learning",2] counts as 1 and ["learning",2,6,7] as 3. A bare "good" is refused too,
    // because a pace is a record with a tag and not a plain name.
    check_outcomes<Pace>({
        {R"({"pace":"good"})", R"({"pace":"good"})"},
        {R"({"pace":"good","lives":2})", R"({"pace":"good"})"},
        {R"({"lives":2,"pace":"learning","needed":6})", learning},
        {R"({"lives":2,"x":{"a":[1]},"pace":"learning","y":[{}],"needed":6})", learning},
        {R"(["learning",2,6])", learning},
        {R"(["low"])", R"({"pace":"low"})"},
        {R"({"pace":"learning","lives":4294967295,"needed":0})",
         R"({"pace":"learning","lives":4294967295,"needed":0})"},
        {R"({"pace":"learning","lives":2})", "ERR missing field `needed`"},
        {R"({"pace":"learning"})", "ERR missing field `lives`"},
        {R"({"needed":6})", "ERR missing field `pace`"},
        {R"({"pace":"good","pace":"good"})", "ERR duplicate field `pace`"},
        {R"({"pace":"learning","lives":1,"lives":2,"needed":3})", "ERR duplicate field `lives`"},
        {R"({"pace":"Good"})",
         "ERR unknown variant `Good`, expected one of `unknown`, `learning`, `quiet`, `good`, "
         "`watch`, `low`"},
        {R"("good")", "ERR invalid type: string \"good\", expected internally tagged enum Pace"},
        {"null", "ERR invalid type: null, expected internally tagged enum Pace"},
        {"[]", "ERR missing field `pace`"},
        {R"(["low",0])", "ERR invalid length 1, expected 0 elements in sequence"},
        {R"(["learning",2])",
         "ERR invalid length 1, expected struct variant Pace::Learning with 2 elements"},
        {R"(["learning",2,6,7])", "ERR invalid length 3, expected 2 elements in sequence"},
        {R"({"pace":"learning","lives":-1,"needed":6})",
         "ERR invalid value: integer `-1`, expected u32"},
        {R"({"pace":"learning","lives":4294967296,"needed":6})",
         "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"pace":"learning","lives":2.0,"needed":6})",
         "ERR invalid type: floating point `2.0`, expected u32"},
        {R"({"pace":"learning","lives":null,"needed":6})", "ERR invalid type: null, expected u32"},
        // The tag is a name on both paths: no variant positions.
        {R"({"pace":3})", "ERR invalid type: integer `3`, expected variant identifier"},
        {R"({"pace":0})", "ERR invalid type: integer `0`, expected variant identifier"},
        {"[1,2,6]", "ERR invalid type: integer `1`, expected variant identifier"},
    });
    // The form is chosen element by element, so one list may mix arrays and objects; both are
    // written back as objects. Null does not stand for an empty list.
    check_outcomes<std::vector<Pace>>({
        {"[]", "[]"},
        {R"([["low"],{"pace":"good"}])", R"([{"pace":"low"},{"pace":"good"}])"},
        {"null", "ERR invalid type: null, expected a sequence"},
    });
}

TEST(CoachJson, View) {
    // The expected text for inputs that leave note out as well as for those that give null: both
    // mean no note, and the field is written either way.
    const std::string view_out =
        R"({"live":true,"paused":false,"pace":{"pace":"unknown"},"note":null,)"
        R"("note_remaining_ms":0,"note_total_ms":0})";
    // When several fields are missing, the first in declared order is named: {} reports live, and
    // {"live":true} reports paused. Unlike the facts, a view's array must have its full length, so
    // five elements are refused even though only the last is missing.
    check_outcomes<CoachView>({
        {R"({"live":true,"paused":false,"pace":{"pace":"unknown"},"note_remaining_ms":0,)"
         R"("note_total_ms":0})",
         view_out},
        {R"({"note":null,"live":true,"paused":false,"pace":["unknown"],"x":[{}],)"
         R"("note_remaining_ms":0,"note_total_ms":0})",
         view_out},
        {R"([true,false,{"pace":"unknown"},null,0,0])", view_out},
        {R"([false,true,["good"],)" + note_in + ",4294967295,10]",
         R"({"live":false,"paused":true,"pace":{"pace":"good"},"note":)" + note_out +
             R"(,"note_remaining_ms":4294967295,"note_total_ms":10})"},
        {R"([true,false,{"pace":"unknown"},null,0])",
         "ERR invalid length 5, expected struct CoachView with 6 elements"},
        {R"({"note":null,"note":null})", "ERR duplicate field `note`"},
        {R"({"live":true,"paused":false,"note_remaining_ms":0,"note_total_ms":0})",
         "ERR missing field `pace`"},
        {R"({"live":true})", "ERR missing field `paused`"},
        {"{}", "ERR missing field `live`"},
        {R"({"note_remaining_ms":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"note_remaining_ms":-1})", "ERR invalid value: integer `-1`, expected u32"},
        {R"({"note_remaining_ms":1.5})", "ERR invalid type: floating point `1.5`, expected u32"},
        {R"({"live":1})", "ERR invalid type: integer `1`, expected a boolean"},
        {R"({"live":"true"})", "ERR invalid type: string \"true\", expected a boolean"},
        {R"("x")", "ERR invalid type: string \"x\", expected struct CoachView"},
        {"5", "ERR invalid type: integer `5`, expected struct CoachView"},
        {"null", "ERR invalid type: null, expected struct CoachView"},
    });
    // What a snapshot without a view holds.
    EXPECT_EQ(json::to_json(CoachView{}),
              R"({"live":false,"paused":false,"pace":{"pace":"unknown"},"note":null,)"
              R"("note_remaining_ms":0,"note_total_ms":0})");
}

TEST(CoachJson, SettingsTakeTheirDefaultsAndAreWrittenWhole) {
    // What an empty object or array yields. Writing leaves nothing out, so settings equal to the
    // defaults still appear in full.
    const std::string defaults = R"({"open_with_live":true,"sensitivity":"balanced","off":[]})";
    // Reading does not clean the list: ["gifts","gifts"] comes back with both entries, since
    // dropping repeats is the work of sanitized(). A missing field takes its default but an
    // explicit null does not, so null is refused for off and open_with_live. [false] sets the
    // first field and leaves the other two at their defaults.
    check_outcomes<CoachSettings>({
        {"{}", defaults},
        {"[]", defaults},
        {"[false]", R"({"open_with_live":false,"sensitivity":"balanced","off":[]})"},
        {R"({"open_with_live":false})",
         R"({"open_with_live":false,"sensitivity":"balanced","off":[]})"},
        {R"({"sensitivity":{"more":null},"x":null})",
         R"({"open_with_live":true,"sensitivity":"more","off":[]})"},
        {R"({"off":["gifts","gifts"]})",
         R"({"open_with_live":true,"sensitivity":"balanced","off":["gifts","gifts"]})"},
        {R"([true,"fewer",["records",{"people":null}]])",
         R"({"open_with_live":true,"sensitivity":"fewer","off":["records","people"]})"},
        {R"([true,"fewer",[],1])", "ERR trailing characters",
         "ERR invalid length 4, expected 3 elements in sequence"},
        {R"({"off":null})", "ERR invalid type: null, expected a sequence"},
        {R"({"open_with_live":null})", "ERR invalid type: null, expected a boolean"},
        {R"({"sensitivity":"More"})",
         "ERR unknown variant `More`, expected one of `fewer`, `balanced`, `more`"},
        {R"({"off":["people","Records"]})",
         "ERR unknown variant `Records`, expected one of `people`, `gifts`, `rhythm`, `records`"},
        {R"({"off":[],"off":[]})", "ERR duplicate field `off`"},
        {"null", "ERR invalid type: null, expected struct CoachSettings"},
    });
}

// This case stands outside the tables because it pins the message on one path only. Reading from
// text just has to fail; reading from the parsed tree must also give the exact wording.
TEST(CoachJson, SettingsRefuseNullInAnEnum) {
    auto text = json::from_json<CoachSettings>(R"({"sensitivity":null})");
    ASSERT_FALSE(text);
    auto tree = json::from_buffered<CoachSettings>(*json::parse(R"({"sensitivity":null})"));
    // ASSERT_FALSE leaves the test if the read succeeded, so error() below is reached only when
    // there is an error to look at.
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().message, "invalid type: null, expected string or map");
}

// Leaves out response, coins_after and after_secs, which must come back as null. coins_before is
// 4294967296, one more than 32 unsigned bits can hold, so it fails if that count is ever narrowed.
const std::string entry_in = R"({"id":9,"live_id":4,"live_started_at":-1,"note":)" + note_in +
                             R"(,"coins_before":4294967296,"before_secs":600})";
// The nulls stand in declared order and not at the end: response comes between the note and
// coins_before.
const std::string entry_out = R"({"id":9,"live_id":4,"live_started_at":-1,"note":)" + note_out +
                              R"(,"response":null,"coins_before":4294967296,"before_secs":600,)"
                              R"("coins_after":null,"after_secs":null})";

TEST(CoachJson, JournalEntries) {
    // entry_in.substr(1) drops the opening brace so that a row can put its own fields in front and
    // still form one object. Those rows also show that the order of the input has no effect on the
    // order written. before_secs is held to 32 bits while coins_before is not: the same 4294967296
    // is refused for the first and kept for the second.
    check_outcomes<JournalEntry>({
        {entry_in, entry_out},
        {R"({"response":null,"coins_after":null,"after_secs":null,"later":{"a":[1]},)" +
             entry_in.substr(1),
         entry_out},
        {"[9,4,-1," + note_in + ",null,4294967296,600,null,null]", entry_out},
        {R"({"coins_after":0,"after_secs":600,"response":"useful",)" + entry_in.substr(1),
         R"({"id":9,"live_id":4,"live_started_at":-1,"note":)" + note_out +
             R"(,"response":"useful","coins_before":4294967296,"before_secs":600,)"
             R"("coins_after":0,"after_secs":600})"},
        {"[9,4,-1," + note_in + ",null,0,600,null]",
         "ERR invalid length 8, expected struct JournalEntry with 9 elements"},
        {R"({"live_id":4,"coins_before":1,"before_secs":1,"live_started_at":0})",
         "ERR missing field `id`"},
        {R"({"note":)" + note_in + R"(,"note":)" + note_in + "}", "ERR duplicate field `note`"},
        {R"({"before_secs":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"live_started_at":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"coins_before":40.0})", "ERR invalid type: floating point `40.0`, expected u64"},
        {R"({"response":"Closed"})",
         "ERR unknown variant `Closed`, expected one of `useful`, `not_useful`, `closed`, "
         "`expired`, `muted`, `not_shown`"},
    });
    // One bad element fails the whole list: the valid entry ahead of the 7 is not returned on its
    // own.
    check_outcomes<std::vector<JournalEntry>>({
        {"[]", "[]"},
        {"null", "ERR invalid type: null, expected a sequence"},
        {"[" + entry_in + ",7]", "ERR invalid type: integer `7`, expected struct JournalEntry"},
    });
}

TEST(CoachJson, OverviewAndThresholds) {
    const std::string empty_out =
        R"({"lives":0,"vips":0,"thresholds":null,"journal":[],"replayable":[]})";
    // The thresholds by position. nine_out holds the same values under their names, from 5 as
    // learnt_from to 2000 as leader_min_coins, so a change in field order has to be made in both.
    const std::string nine = "[5,62,100,250,600,50,150,1000,2000]";
    const std::string nine_out =
        R"({"learnt_from":5,"drop_below_pct":62,"drop_min_reference":100,"peak_above_pct":250,)"
        R"("peak_min_coins":600,"audience_low_pct":50,"audience_high_pct":150,)"
        R"("big_gift_coins":1000,"leader_min_coins":2000})";
    // The thresholds as a whole may be absent or null, but once given they need all their fields,
    // so {} fails on learnt_from. Cutting the last character of nine_out removes its closing
    // brace, which makes room for an unknown field inside the nested object; it is skipped there
    // as it is at the top level. Percentages are whole numbers, so 62.5 is refused.
    check_outcomes<CoachOverview>({
        {R"({"lives":0,"vips":0,"journal":[],"replayable":[]})", empty_out},
        {R"({"lives":0,"vips":0,"thresholds":null,"journal":[],"replayable":[],"v2":{"a":1}})",
         empty_out},
        {"[12,3,null,[],[]]",
         R"({"lives":12,"vips":3,"thresholds":null,"journal":[],"replayable":[]})"},
        {"[0,4294967295," + nine + ",[" + entry_in + R"(],[[17,0,95,"Soir"]]])",
         R"({"lives":0,"vips":4294967295,"thresholds":)" + nine_out + ",\"journal\":[" + entry_out +
             R"(],"replayable":[{"live_id":17,"started_at":0,"minutes":95,"title":"Soir"}]})"},
        {R"({"thresholds":)" + nine_out.substr(0, nine_out.size() - 1) +
             R"(,"later":[1]},"lives":0,"vips":0,"journal":[],"replayable":[]})",
         R"({"lives":0,"vips":0,"thresholds":)" + nine_out + R"(,"journal":[],"replayable":[]})"},
        {"[12,3,null,[]]", "ERR invalid length 4, expected struct CoachOverview with 5 elements"},
        {R"({"thresholds":{}})", "ERR missing field `learnt_from`"},
        {R"({"thresholds":null,"thresholds":null})", "ERR duplicate field `thresholds`"},
        {R"({"thresholds":"x"})", "ERR invalid type: string \"x\", expected struct Thresholds"},
        {R"({"thresholds":[5,62,100,250,600,50,150,1000]})",
         "ERR invalid length 8, expected struct Thresholds with 9 elements"},
        {R"({"thresholds":{"drop_below_pct":62.5}})",
         "ERR invalid type: floating point `62.5`, expected u64"},
        {R"({"vips":1,"replayable":[]})", "ERR missing field `lives`"},
        {R"({"lives":1,"vips":1,"journal":[]})", "ERR missing field `replayable`"},
        {R"({"lives":-1})", "ERR invalid value: integer `-1`, expected u32"},
        {R"({"lives":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"journal":null})", "ERR invalid type: null, expected a sequence"},
        {"true", "ERR invalid type: boolean `true`, expected struct CoachOverview"},
    });
}

TEST(CoachJson, ReplayableLivesAndSimulatedNotes) {
    // Zero minutes, an empty title and a start before zero are all accepted as they are. No field
    // has a default here, so leaving out minutes is an error.
    check_outcomes<ReplayableLive>({
        {R"({"live_id":17,"started_at":-1,"minutes":0,"title":""})",
         R"({"live_id":17,"started_at":-1,"minutes":0,"title":""})"},
        {R"([17,0,95,"Soir"])", R"({"live_id":17,"started_at":0,"minutes":95,"title":"Soir"})"},
        {R"([17,0,95])", "ERR invalid length 3, expected struct ReplayableLive with 4 elements"},
        {R"({"live_id":17,"started_at":-1,"title":""})", "ERR missing field `minutes`"},
    });
    // A note is enough for a simulated note; the two shown times come back as null when they are
    // left out.
    const std::string bare =
        R"({"note":)" + note_out + R"(,"shown_from_ms":null,"shown_until_ms":null})";
    // The row with -9223372036854775808 and 9223372036854775807 takes the times to both ends of
    // the signed 64-bit range, where a detour through floating point would lose digits. A time
    // written as 1.0 is refused for being a float, whole or not.
    check_outcomes<SimulatedNote>({
        {R"({"note":)" + note_in + "}", bare},
        {R"({"shown_from_ms":null,"note":)" + note_in + R"(,"shown_until_ms":null})", bare},
        {"[" + note_in + ",null,null]", bare},
        {"[" + note_in + ",-9223372036854775808,9223372036854775807]",
         R"({"note":)" + note_out +
             R"(,"shown_from_ms":-9223372036854775808,"shown_until_ms":9223372036854775807})"},
        {"[" + note_in + "]",
         "ERR invalid length 1, expected struct SimulatedNote with 3 elements"},
        {R"({"shown_from_ms":1})", "ERR missing field `note`"},
        {R"({"shown_from_ms":1.0})", "ERR invalid type: floating point `1.0`, expected i64"},
    });
    // Here the written form serves as input. The error names the 7, so bare itself has to be
    // readable first.
    check_outcomes<std::vector<SimulatedNote>>({
        {"[" + bare + ",7]", "ERR invalid type: integer `7`, expected struct SimulatedNote"},
    });
}

TEST(CoachJson, Simulations) {
    // coins may hold null among its numbers, and the null stays apart from the 0 beside it when
    // written back. The list as a whole may not be null.
    const std::string lists_in = R"("coins":[120,null,0,5,6],"usual":[1,2,3],"pace":[])";
    const std::string sim_out =
        R"({"live_id":17,"started_at":-3,"title":"Soir","coins":[120,null,0,5,6],)"
        R"("usual":[1,2,3],"pace":[],"notes":[],"lives_known":0,"undated_first_gifts":4294967295})";
    // The forms can be mixed at any depth: the third row is an array holding a pace as an array
    // and a simulated note as an array around an object note, and it is written back as named
    // fields throughout. undated_first_gifts is tried at 4294967295, the most it can hold, and
    // refused one above.
    check_outcomes<Simulation>({
        {R"({"live_id":17,"started_at":-3,"title":"Soir",)" + lists_in +
             R"(,"notes":[],"lives_known":0,"undated_first_gifts":4294967295,"v2":[{}]})",
         sim_out},
        {R"([17,-3,"Soir",[120,null,0,5,6],[1,2,3],[],[],0,4294967295])", sim_out},
        {R"([17,-3,"Soir",[],[],[["learning",1,5]],[[)" + note_in + R"(,1,null]],2,0])",
         R"({"live_id":17,"started_at":-3,"title":"Soir","coins":[],"usual":[],)"
         R"("pace":[{"pace":"learning","lives":1,"needed":5}],"notes":[{"note":)" +
             note_out +
             R"(,"shown_from_ms":1,"shown_until_ms":null}],"lives_known":2,)"
             R"("undated_first_gifts":0})"},
        {R"([17,-3,"Soir",[],[],[],[],0])",
         "ERR invalid length 8, expected struct Simulation with 9 elements"},
        {R"({"live_id":17,"started_at":-3,"coins":[],"usual":[],"pace":[]})",
         "ERR missing field `title`"},
        {R"({"coins":null})", "ERR invalid type: null, expected a sequence"},
        {R"({"coins":[1,-1]})", "ERR invalid value: integer `-1`, expected u64"},
        {R"({"title":"a","title":"a"})", "ERR duplicate field `title`"},
        {R"({"undated_first_gifts":4294967296})",
         "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"pace":[{"pace":"good"},"low"]})",
         "ERR invalid type: string \"low\", expected internally tagged enum Pace"},
        {"false", "ERR invalid type: boolean `false`, expected struct Simulation"},
    });
}

}  // namespace
