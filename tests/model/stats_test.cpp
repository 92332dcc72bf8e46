// The statistics records: display names and arithmetic, and their JSON forms on both paths.
#include "model/stats.hpp"

#include "support/record_rows.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace brivol;
using testing_support::check_outcomes;

namespace {

// The JSON fixtures further down spell these limits out as digits: 4294967295 is u32_max,
// 18446744073709551615 is u64_max, and 9223372036854775808 is one more than i64_max.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

// Supporter and AlertPerson must agree on the display name. A nickname made only of white space
// gives way to "@" plus the handle, while one with a visible character comes back untrimmed, so "
// Léa " keeps its spaces.
TEST(StatsNames, NicknameUnlessBlank) {
    struct Case {
        std::string nickname, handle, name;
    };
    // The no-break, ideographic and em spaces take several bytes each in UTF-8, so a blank check
    // that looks at single ASCII bytes would miss them. With nickname and handle both empty the
    // name is a bare "@", not an empty string.
    const Case cases[] = {
        {"Léa", "lea_92", "Léa"},
        {"  Léa ", "lea_92", "  Léa "},
        {"", "lea_92", "@lea_92"},
        {" \t\n", "lea_92", "@lea_92"},
        {"\u00A0\u3000\u2003", "lea_92", "@lea_92"},  // no-break, ideographic and em spaces
        {"\u200B", "lea_92", "\u200B"},               // a zero-width space is no white space
        {"", "", "@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nickname);
        Supporter supporter;
        supporter.nickname = c.nickname;
        supporter.handle = c.handle;
        EXPECT_EQ(supporter.name(), c.name);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The initializer is positional: user_id, handle, nickname, avatar.
        EXPECT_EQ((AlertPerson{1, c.handle, c.nickname, std::nullopt}.name()), c.name);
    }
}

// Pins the exact French text for each of the eight kinds that the JSON reader also knows, accents
// included, so changing a label has to be done here too.
TEST(StatsLabels, AlertKinds) {
    const std::pair<AlertKind, std::string_view> cases[] = {
        {AlertKind::Thank, "À remercier"},     {AlertKind::WinBack, "À faire revenir"},
        {AlertKind::Milestone, "Cap franchi"}, {AlertKind::Record, "Record"},
        {AlertKind::Trend, "Tendance"},        {AlertKind::Insight, "À savoir"},
        {AlertKind::Habit, "Habitude"},        {AlertKind::Reminder, "Rappel donateur"},
    };
    for (const auto& [kind, text] : cases) EXPECT_EQ(label(kind), text);
}

// The values 3, 7, 14 and 30 pass through unchanged and the others tried fall back to 7.
// Neighbours such as 15 and 31 show that a value is replaced by 7 and not rounded to the nearest
// accepted one: 31 gives 7, not 30.
TEST(StatsArithmetic, ReminderDays) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {3, 3}, {7, 7}, {14, 14}, {30, 30}, {0, 7}, {1, 7}, {15, 7}, {31, 7}, {u32_max, 7}};
    for (const auto& [days, kept] : cases) EXPECT_EQ(reminder_days(days), kept) << days;
}

// An end before the start counts as zero seconds. The result is unsigned because the widest span,
// from i64_min to i64_max, is 2^64 - 1 seconds: it fills a u64 exactly but would overflow a signed
// subtraction.
TEST(StatsArithmetic, DurationNeverNegativeNorOverflowing) {
    struct Case {
        std::int64_t started, ended;
        std::uint64_t secs;
    };
    // From -1 to i64_max is 2^63 seconds, one more than i64 can hold, so the expected value is
    // widened to unsigned before the 1 is added.
    const Case cases[] = {
        {1000, 4600, 3600},    {1000, 1000, 0},
        {4600, 1000, 0},  // ended before it started
        {-5, 5, 10},           {i64_min, i64_max, u64_max},
        {i64_max, i64_min, 0}, {-1, i64_max, static_cast<std::uint64_t>(i64_max) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.started << " to " << c.ended);
        LiveSummary live;
        live.started_at = c.started;
        live.ended_at = c.ended;
        EXPECT_EQ(live.duration_secs(), c.secs);
    }
}

// The average is viewer_minutes divided by viewer_samples as a double, so 5 over 2 is 2.5. Zero
// samples give 0 whatever the minutes are, as with 600 over 0, instead of dividing by zero.
TEST(StatsArithmetic, AverageViewers) {
    struct Case {
        std::uint64_t viewer_minutes;
        std::uint32_t samples;
        double average;
    };
    const Case cases[] = {
        {0, 0, 0},
        {600, 0, 0},
        {600, 60, 10},
        {5, 2, 2.5},
        {u64_max, 1, static_cast<double>(u64_max)},
    };
    for (const auto& c : cases) {
        Activity a;
        a.viewer_minutes = c.viewer_minutes;
        a.viewer_samples = c.samples;
        // EXPECT_DOUBLE_EQ allows a few units in the last place, and both sides of the u64_max
        // case go through the same rounding to double.
        EXPECT_DOUBLE_EQ(a.avg_viewers(), c.average) << c.viewer_minutes << "/" << c.samples;
    }
}

// The rate is count times 60 over minutes, so 150 in 30 minutes is 300 an hour. Zero minutes give
// a rate of 0 even when the count is not zero.
TEST(StatsArithmetic, PerHourOfLive) {
    struct Case {
        std::uint32_t minutes;
        std::uint64_t count;
        double rate;
    };
    // The multiplication has to happen in double: u64_max times 60 does not fit in 64 bits, and an
    // integer product would wrap before the division.
    const Case cases[] = {
        {30, 150, 300},
        {0, 150, 0},
        {0, 0, 0},
        {90, 1, 60.0 / 90.0},
        {1, u64_max, static_cast<double>(u64_max) * 60.0},  // no wrap of count times 60
        {u32_max, 1, 60.0 / u32_max},
    };
    for (const auto& c : cases) {
        Activity a;
        a.minutes = c.minutes;
        EXPECT_DOUBLE_EQ(a.per_hour(c.count), c.rate) << c.count << " in " << c.minutes;
    }
}

// add() sums the counters, takes the larger peak_viewers and leaves `at` alone.
TEST(StatsArithmetic, AddSumsCountersKeepsStartAndPeak) {
    // The values are positional, in the order of the JSON keys in activity_out: at, minutes,
    // viewer_minutes, viewer_samples, peak_viewers, coins, gifts, likes, comments, follows,
    // shares, joins.
    Activity total{100, 30, 600, 30, 25, 150, 10, 500, 40, 2, 1, 60};
    total.add({900, 60, 1800, 60, 40, 50, 5, 100, 10, 1, 0, 20});
    // Minutes go from 30 to 90 and joins from 60 to 80, but the peak is the larger of 25 and 40,
    // not 65, and `at` stays 100 instead of becoming 900.
    EXPECT_EQ(total, (Activity{100, 90, 2400, 90, 40, 200, 15, 600, 50, 3, 1, 80}));
    // Here the added start, -5, is earlier and the added peak, 7, is lower. Neither replaces the
    // total's value, which shows that `at` is the total's own and not the minimum of the two.
    total.add({-5, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(total.at, 100);
    EXPECT_EQ(total.peak_viewers, 40u);
}

// A sum past the type's limit stops at that limit. For minutes, u32_max - 1 plus 5 stays at
// u32_max where plain unsigned addition would wrap to 3. Joins, 6 plus 1, shows that small
// counters in the same call still add up normally.
TEST(StatsArithmetic, AddSaturatesHugeCounters) {
    Activity total{0, u32_max - 1, u64_max - 1, u32_max, 0, u64_max, 1, 2, 3, 4, 5, 6};
    const Activity more{0, 5, 5, 1, u32_max, 1, u64_max, u64_max, u64_max, u64_max, u64_max, 1};
    total.add(more);
    EXPECT_EQ(total, (Activity{0, u32_max, u64_max, u32_max, u32_max, u64_max, u64_max, u64_max,
                               u64_max, u64_max, u64_max, 7}));
}

// The written form, with keys in declaration order and an empty avatar as an explicit null. The
// rows below compare against it byte for byte.
const std::string supporter_out =
    R"({"user_id":7,"handle":"lea","nickname":"","avatar":null,"coins":0,"gifts":2,"likes":3,)"
    R"("comments":4,"shares":5,"lives":4294967295,"followed":true,"first_seen":-1,"last_seen":9})";
// The same supporter as a positional array of 13 values. Both forms must read to equal records, so
// a change to one fixture has to be made in the other.
const std::string supporter_array = R"([7,"lea","",null,0,2,3,4,5,4294967295,true,-1,9])";
// The last slot, joins, holds u64_max so that a reader going through a signed or floating type
// would lose it.
const std::string activity_array = "[-60,30,600,60,25,150,10,500,40,2,1,18446744073709551615]";
const std::string activity_out =
    R"({"at":-60,"minutes":30,"viewer_minutes":600,"viewer_samples":60,"peak_viewers":25,)"
    R"("coins":150,"gifts":10,"likes":500,"comments":40,"follows":2,"shares":1,)"
    R"("joins":18446744073709551615})";
// Built from activity_array, so it has to stay below it: strings at namespace scope are
// initialized in the order they are defined in the file. The same goes for live_out and
// activity_out.
const std::string live_array = R"([3,"",100,50,90,true,null,12,)" + activity_array + ",8,2,1]";
const std::string live_out =
    R"({"id":3,"title":"","started_at":100,"ended_at":50,"recorded_from":90,"in_progress":true,)"
    R"("followers":null,"total_viewers":12,"activity":)" +
    activity_out + R"(,"viewers":8,"new_viewers":2,"supporters":1})";

// Rows with two strings expect one outcome on both paths. In rows with three, the second string is
// the text path's outcome and the third the tree path's: with too many elements the text reader
// meets trailing characters, while the tree reader knows the full length.
TEST(StatsJson, SupportersAndGifts) {
    // Keys may come in any order, and "Coins" is skipped as unknown because names are case
    // sensitive. An absent avatar reads as null, but any other absent field is a fault, named in
    // declaration order: {} reports user_id. Faults in a value or a repeated key come up before
    // the check for absent fields, which is why {"coins":-1} does not complain about user_id.
    check_outcomes<Supporter>({
        {supporter_array, supporter_out},
        {R"({"last_seen":9,"first_seen":-1,"followed":true,"lives":4294967295,"shares":5,)"
         R"("comments":4,"likes":3,"gifts":2,"coins":0,"Coins":"x","nickname":"","handle":"lea",)"
         R"("user_id":7})",
         supporter_out},
        {R"([7,"lea","",null,0,2,3,4,5,4294967295,true,-1])",
         "ERR invalid length 12, expected struct Supporter with 13 elements"},
        {R"([7,"lea","",null,0,2,3,4,5,4294967295,true,-1,9,0])", "ERR trailing characters",
         "ERR invalid length 14, expected 13 elements in sequence"},
        {"{}", "ERR missing field `user_id`"},
        {R"({"user_id":7,"handle":"lea","nickname":"","coins":0,"gifts":2,"likes":3,)"
         R"("comments":4,"shares":5,"lives":1,"followed":true,"first_seen":-1})",
         "ERR missing field `last_seen`"},
        {R"({"coins":1,"coins":1})", "ERR duplicate field `coins`"},
        {R"({"lives":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"coins":-1})", "ERR invalid value: integer `-1`, expected u64"},
        {R"({"likes":2.0})", "ERR invalid type: floating point `2.0`, expected u64"},
        {R"({"followed":1})", "ERR invalid type: integer `1`, expected a boolean"},
        {R"({"coins":"5"})", "ERR invalid type: string \"5\", expected u64"},
    });
    // Array and object forms may be mixed within one list, and both come out as objects. A null
    // element is refused, not skipped.
    check_outcomes<std::vector<Supporter>>({
        {"[]", "[]"},
        {"[" + supporter_array + "," + supporter_out + "]",
         "[" + supporter_out + "," + supporter_out + "]"},
        {"[" + supporter_array + ",null]", "ERR invalid type: null, expected struct Supporter"},
    });
    // gift_id is signed, so -7 is kept, while 9223372036854775808 is one too large for it. A wrong
    // key such as "count" is ignored in itself, and the fault names the field it left unfilled,
    // gifts.
    check_outcomes<std::vector<GiftStat>>({
        {"[]", "[]"},
        {R"([[-7,"Rose",3,3],{"coins":0,"gifts":1,"name":"Lion","gift_id":9}])",
         R"([{"gift_id":-7,"name":"Rose","gifts":3,"coins":3},)"
         R"({"gift_id":9,"name":"Lion","gifts":1,"coins":0}])"},
        {R"([[-7,"Rose",3]])", "ERR invalid length 3, expected struct GiftStat with 4 elements"},
        {R"([{"gift_id":1,"name":"Rose","count":3,"coins":3}])", "ERR missing field `gifts`"},
        {R"([{"gift_id":9223372036854775808}])",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {"{}", "ERR invalid type: map, expected a sequence"},
        {"null", "ERR invalid type: null, expected a sequence"},
    });
}

// Covers a record nested in another, where each level may use either form, and an optional number
// next to required ones.
TEST(StatsJson, LivesAndActivity) {
    // Followers null and followers 0 are different values and both survive a round trip. ended_at
    // 50 lies before started_at 100 and is still accepted: reading does not check the order of
    // times, and duration_secs copes with it. In the row that lacks followers, activity and
    // supporters, the fault names activity, since followers is optional and activity is declared
    // before supporters.
    check_outcomes<LiveSummary>({
        {live_array, live_out},
        {R"({"supporters":1,"new_viewers":2,"viewers":8,"activity":)" + activity_out +
             R"(,"total_viewers":12,"in_progress":true,"recorded_from":90,"ended_at":50,)"
             R"("started_at":100,"title":"","id":3,"extra":[{}]})",
         live_out},
        {R"([3,"",100,50,90,true,0,12,)" + activity_array + ",8,2,1]",
         R"({"id":3,"title":"","started_at":100,"ended_at":50,"recorded_from":90,)"
         R"("in_progress":true,"followers":0,"total_viewers":12,"activity":)" +
             activity_out + R"(,"viewers":8,"new_viewers":2,"supporters":1})"},
        {R"([3,"",100,50,90,true,null,12,)" + activity_array + ",8,2]",
         "ERR invalid length 11, expected struct LiveSummary with 12 elements"},
        {R"([3,"",100,50,90,true,null,12,)" + activity_array + ",8,2,1,0]",
         "ERR trailing characters", "ERR invalid length 13, expected 12 elements in sequence"},
        {"{}", "ERR missing field `id`"},
        {R"({"id":3,"title":"","started_at":100,"ended_at":50,"recorded_from":90,)"
         R"("in_progress":true,"total_viewers":12,"viewers":8,"new_viewers":2})",
         "ERR missing field `activity`"},
        {R"({"activity":null})", "ERR invalid type: null, expected struct Activity"},
        {R"({"started_at":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"in_progress":1})", "ERR invalid type: integer `1`, expected a boolean"},
    });
    // "At" does not count as a duplicate of "at". An integer field takes no number with a decimal
    // point, even a whole one such as 10.0, and no digits in quotes.
    check_outcomes<Activity>({
        {activity_array, activity_out},
        {R"({"at":1,"at":2})", "ERR duplicate field `at`"},
        {R"({"At":1,"at":-60,"minutes":30,"viewer_minutes":600,"viewer_samples":60,)"
         R"("peak_viewers":25,"coins":150,"gifts":10,"likes":500,"comments":40,"follows":2,)"
         R"("shares":1})",
         "ERR missing field `joins`"},
        {"[1,2,3,4,5,6,7,8,9,10,11]",
         "ERR invalid length 11, expected struct Activity with 12 elements"},
        {R"({"minutes":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"coins":-1})", "ERR invalid value: integer `-1`, expected u64"},
        {R"({"peak_viewers":10.0})", "ERR invalid type: floating point `10.0`, expected u32"},
        {R"({"likes":"5"})", "ERR invalid type: string \"5\", expected u64"},
    });
    // The first element is valid, so the fault has to come from the second: one bad element fails
    // the whole list.
    check_outcomes<std::vector<LiveSummary>>({
        {"[" + live_array + R"(,"x"])",
         "ERR invalid type: string \"x\", expected struct LiveSummary"},
        {"null", "ERR invalid type: null, expected a sequence"},
    });
    check_outcomes<std::vector<Activity>>(
        {{"[]", "[]"}, {"{}", "ERR invalid type: map, expected a sequence"}});
}

// Nests three levels deep: a report holds totals, which hold an activity. The fixtures for it are
// put together from the shared ones above.
TEST(StatsJson, Reports) {
    // Totals have six positional fields. Here `supporters` is a count, whereas in the report
    // itself the key of that name holds a list.
    const std::string totals_array = "[2,7200," + activity_array + ",40,10,5]";
    const std::string totals_out = R"({"lives":2,"live_secs":7200,"activity":)" + activity_out +
                                   R"(,"viewers":40,"new_viewers":10,"supporters":5})";
    // from -5 to -9 runs backwards and is kept as read. avg_viewers is a double, so the 12 given
    // in the input is written as 12.0.
    const std::string report_out =
        R"({"request":4294967295,"hosts":[],"host":null,"from":-5,"to":-9,"totals":)" + totals_out +
        R"(,"previous":)" + totals_out + R"(,"lives":[)" + live_out +
        R"(],"hours":[],"retention":[{"minute":0,"avg_viewers":12.0,"lives":3}],)"
        R"("supporters":[],"gifts":[]})";
    // Starts with a comma and leaves the object open, so it can follow either `previous` or
    // `totals`; the caller adds the closing brace.
    const std::string lists = R"(,"lives":[)" + live_array +
                              R"(],"hours":[],"retention":[[0,12,3]],"supporters":[],"gifts":[])";
    // The first row gives totals as an array and previous as an object, which must come out alike.
    // Host may be absent, so the row without host and previous names previous. The slot [0,1.5]
    // fails on its length alone, because 1.5 suits avg_viewers, while 1.5 as a minute is refused
    // for its type.
    check_outcomes<StatsReport>({
        {R"([4294967295,[],null,-5,-9,)" + totals_array + "," + totals_out + ",[" + live_array +
             R"(],[],[{"minute":0,"avg_viewers":12,"lives":3}],[],[]])",
         report_out},
        {R"({"gifts":[],"supporters":[],"retention":[[0,12,3]],"hours":[],"lives":[)" + live_array +
             R"(],"previous":)" + totals_array + R"(,"totals":)" + totals_array +
             R"(,"to":-9,"from":-5,"host":null,"hosts":[],"request":4294967295,"x":{"y":[]}})",
         report_out},
        {R"({"request":1,"hosts":["a","b"],"host":"b","from":0,"to":1,"totals":)" + totals_array +
             R"(,"previous":)" + totals_array + lists + "}",
         R"({"request":1,"hosts":["a","b"],"host":"b","from":0,"to":1,"totals":)" + totals_out +
             R"(,"previous":)" + totals_out + R"(,"lives":[)" + live_out +
             R"(],"hours":[],"retention":[{"minute":0,"avg_viewers":12.0,"lives":3}],)"
             R"("supporters":[],"gifts":[]})"},
        {R"([1,[],null,-5,-9,)" + totals_array + "," + totals_array + ",[],[],[],[]]",
         "ERR invalid length 11, expected struct StatsReport with 12 elements"},
        {R"([1,[],null,-5,-9,)" + totals_array + "," + totals_array + ",[],[],[],[],[],0]",
         "ERR trailing characters", "ERR invalid length 13, expected 12 elements in sequence"},
        {R"({"hosts":[]})", "ERR missing field `request`"},
        {R"({"request":1,"hosts":[],"from":0,"to":1,"totals":)" + totals_array + lists + "}",
         "ERR missing field `previous`"},
        {R"({"host":null,"host":"a"})", "ERR duplicate field `host`"},
        {R"({"request":-1})", "ERR invalid value: integer `-1`, expected u32"},
        {R"({"request":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"request":1.0})", "ERR invalid type: floating point `1.0`, expected u32"},
        {R"({"previous":null})", "ERR invalid type: null, expected struct Totals"},
        {R"({"retention":null})", "ERR invalid type: null, expected a sequence"},
        {R"({"retention":[{"minute":1.5}]})",
         "ERR invalid type: floating point `1.5`, expected u32"},
        {R"({"retention":["x"]})", "ERR invalid type: string \"x\", expected struct RetentionSlot"},
        {R"({"retention":[[0,1.5]]})",
         "ERR invalid length 2, expected struct RetentionSlot with 3 elements"},
        {R"({"totals":[2,7200,{}]})", "ERR missing field `at`"},
        {R"({"totals":[2,7200]})", "ERR invalid length 2, expected struct Totals with 6 elements"},
        {"[]", "ERR invalid length 0, expected struct StatsReport with 12 elements"},
        {"1", "ERR invalid type: integer `1`, expected struct StatsReport"},
    });
}

// A live with its minute activities, supporters and gifts: all four fields are required, though
// each list may be empty.
TEST(StatsJson, LiveDetails) {
    // In the row with three activities, the first two are valid and the -1 sits in the sixth slot
    // of the third, coins, which is unsigned. Of the two lists absent beside live and supporters,
    // the fault names minutes, the one declared first.
    check_outcomes<LiveDetail>({
        {R"({"live":)" + live_array + R"(,"minutes":[],"supporters":[],"gifts":[],"notes":5})",
         R"({"live":)" + live_out + R"(,"minutes":[],"supporters":[],"gifts":[]})"},
        {"[" + live_array + ",[" + activity_array + "," + activity_array + "],[" + supporter_array +
             R"(],[[1,"Rose",1,1]]])",
         R"({"live":)" + live_out + R"(,"minutes":[)" + activity_out + "," + activity_out +
             "],\"supporters\":[" + supporter_out +
             R"(],"gifts":[{"gift_id":1,"name":"Rose","gifts":1,"coins":1}]})"},
        {"[" + live_array + ",[],[]]",
         "ERR invalid length 3, expected struct LiveDetail with 4 elements"},
        {"[" + live_array + ",[],[],[],[]]", "ERR trailing characters",
         "ERR invalid length 5, expected 4 elements in sequence"},
        {"{}", "ERR missing field `live`"},
        {R"({"live":)" + live_array + R"(,"supporters":[]})", "ERR missing field `minutes`"},
        {R"({"gifts":[],"gifts":[]})", "ERR duplicate field `gifts`"},
        {R"({"live":null})", "ERR invalid type: null, expected struct LiveSummary"},
        {R"({"supporters":null})", "ERR invalid type: null, expected a sequence"},
        {R"({"minutes":[)" + activity_array + "," + activity_array +
             R"(,[0,1,2,3,4,-1,6,7,8,9,10,11]]})",
         "ERR invalid value: integer `-1`, expected u64"},
        {R"("x")", "ERR invalid type: string \"x\", expected struct LiveDetail"},
    });
}

// The variants as the reader lists them in its fault, in declaration order; a new kind has to be
// added here as well.
const std::string alert_kinds =
    "`thank`, `win_back`, `milestone`, `record`, `trend`, `insight`, `habit`, `reminder`";
const std::string person_out = R"({"user_id":7,"handle":"lea","nickname":"Lea","avatar":null})";

// A kind may be given as a string or as an object with one key and a null value, and is written
// back as a string.
TEST(StatsJson, Alerts) {
    const std::string alert_out = R"({"key":"k1","kind":"milestone","title":"","text":"t",)"
                                  R"("people":[)" +
                                  person_out + R"(],"at":-1,"priority":255,"read":false})";
    // priority is a u8, so 255 is kept and 256 refused. Variant names are exact: "Thank" is
    // unknown. {"milestone":1} fails because a variant without data takes null and nothing else.
    check_outcomes<Alert>({
        {R"({"read":false,"priority":255,"at":-1,"people":[[7,"lea","Lea",null]],"text":"t",)"
         R"("title":"","kind":{"milestone":null},"key":"k1","x":true,"y":[{}]})",
         alert_out},
        {R"(["k1","milestone","","t",[{"user_id":7,"handle":"lea","nickname":"Lea"}],-1,255,false])",
         alert_out},
        {R"(["k","thank","","",[],0,0])",
         "ERR invalid length 7, expected struct Alert with 8 elements"},
        {R"({"key":"k","kind":"thank","text":"","people":[],"at":0,"priority":0})",
         "ERR missing field `title`"},
        {R"({"key":"k","kind":"thank","title":"","text":"","people":[],"at":0,"priority":0})",
         "ERR missing field `read`"},
        {R"({"title":"","title":""})", "ERR duplicate field `title`"},
        {R"({"people":null})", "ERR invalid type: null, expected a sequence"},
        {R"({"priority":256})", "ERR invalid value: integer `256`, expected u8"},
        {R"({"priority":-1})", "ERR invalid value: integer `-1`, expected u8"},
        {R"({"priority":1.0})", "ERR invalid type: floating point `1.0`, expected u8"},
        {R"({"at":9223372036854775808})",
         "ERR invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"read":1})", "ERR invalid type: integer `1`, expected a boolean"},
        {R"({"kind":{"milestone":1}})", "ERR invalid type: integer `1`, expected unit"},
        {R"({"kind":"Thank"})", "ERR unknown variant `Thank`, expected one of " + alert_kinds},
        {R"("x")", "ERR invalid type: string \"x\", expected struct Alert"},
    });
    check_outcomes<std::vector<Alert>>({
        {"[]", "[]"},
        {"{}", "ERR invalid type: map, expected a sequence"},
    });
    // The avatar may be left out of an object but not out of an array: three elements are a length
    // fault, so a null has to hold its place.
    check_outcomes<AlertPerson>({
        {R"([7,"lea","Lea",null])", person_out},
        {R"({"avatar":"https://a/p.png","nickname":"Lea","handle":"lea","user_id":7})",
         R"({"user_id":7,"handle":"lea","nickname":"Lea","avatar":"https://a/p.png"})"},
        {R"([7,"lea","Lea"])", "ERR invalid length 3, expected struct AlertPerson with 4 elements"},
        {R"({"avatar":null,"avatar":null})", "ERR duplicate field `avatar`"},
        {R"({"user_id":7,"nickname":""})", "ERR missing field `handle`"},
        {"null", "ERR invalid type: null, expected struct AlertPerson"},
    });
}

// The person inside follows the same rules as on its own: an object without avatar and an array
// with null read to the same donor.
TEST(StatsJson, AbsentDonors) {
    // Coins and lives sit at the top of their types, u64 and u32, to show that the largest values
    // are written back digit for digit.
    const std::string donor_out = R"({"person":)" + person_out +
                                  R"(,"coins":18446744073709551615,"lives":4294967295,)"
                                  R"("last_seen":-1,"lives_missed":0})";
    check_outcomes<AbsentDonor>({
        {R"({"lives_missed":0,"last_seen":-1,"lives":4294967295,"coins":18446744073709551615,)"
         R"("person":{"user_id":7,"handle":"lea","nickname":"Lea"},"x":[1]})",
         donor_out},
        {R"([[7,"lea","Lea",null],18446744073709551615,4294967295,-1,0])", donor_out},
        {R"([[7,"lea","Lea",null],1,1,-1])",
         "ERR invalid length 4, expected struct AbsentDonor with 5 elements"},
        {R"({"person":[7,"lea","Lea",null],"coins":1,"lives":1})", "ERR missing field `last_seen`"},
        {R"({"person":null})", "ERR invalid type: null, expected struct AlertPerson"},
        {R"({"lives_missed":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
        {R"({"lives_missed":-1})", "ERR invalid value: integer `-1`, expected u32"},
        {R"({"lives_missed":2.0})", "ERR invalid type: floating point `2.0`, expected u32"},
    });
    check_outcomes<std::vector<AbsentDonor>>({
        {"[]", "[]"},
        {R"(["x"])", "ERR invalid type: string \"x\", expected struct AbsentDonor"},
    });
}

}  // namespace
