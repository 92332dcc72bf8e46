// The small operations on widget settings: formats, goals, fractions, countdowns, labels.
#include "model/widgets.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace brivol;

namespace {

// The two signed limits and the unsigned one feed the overflow cases below: negating i64_min,
// adding to i64_max or multiplying near u64_max has no representable result, so the expected
// values pin down where each function clamps or stops.
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
// No-break space, expected between digit groups and before a unit suffix. A plain space looks the
// same in failure output but does not compare equal.
const std::string nb = "\u00A0";

// Compact cuts to one decimal rather than rounding, and drops a zero decimal: 1999 gives 1,9 k and
// 1050 gives 1 k. The cut goes toward zero for negatives too. Above the largest unit the whole
// part stays ungrouped, as i64_min shows, while Full groups by three and Plain adds nothing.
TEST(WidgetTexts, NumberFormats) {
    struct Case {
        NumberFormat format;
        std::int64_t n;
        std::string text;
    };
    const Case cases[] = {
        {NumberFormat::Full, 0, "0"},
        {NumberFormat::Full, 999, "999"},
        {NumberFormat::Full, 12345, "12" + nb + "345"},
        {NumberFormat::Full, -1234567, "-1" + nb + "234" + nb + "567"},
        {NumberFormat::Full, i64_min,
         "-9" + nb + "223" + nb + "372" + nb + "036" + nb + "854" + nb + "775" + nb + "808"},
        {NumberFormat::Compact, 999, "999"},
        {NumberFormat::Compact, -999, "-999"},
        {NumberFormat::Compact, 1050, "1" + nb + "k"},
        {NumberFormat::Compact, 1500, "1,5" + nb + "k"},
        {NumberFormat::Compact, 1999, "1,9" + nb + "k"},
        {NumberFormat::Compact, 2000, "2" + nb + "k"},
        {NumberFormat::Compact, -1500, "-1,5" + nb + "k"},
        {NumberFormat::Compact, 3200000, "3,2" + nb + "M"},
        {NumberFormat::Compact, 1000000000, "1" + nb + "Md"},
        {NumberFormat::Compact, i64_min, "-9223372036,8" + nb + "Md"},
        {NumberFormat::Plain, -1234567, "-1234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(format(c.format, c.n), c.text);
    }
}

// signed_number writes U+2212 as its minus sign, unlike format, which uses the ASCII hyphen. Zero
// gets no sign even when a plus is requested.
TEST(WidgetTexts, SeparatorsAndSignedNumbers) {
    EXPECT_EQ(separator_text(Separator::Dash), " - ");
    EXPECT_EQ(separator_text(Separator::Colon), " : ");
    EXPECT_EQ(separator_text(Separator::Dot), " \u00B7 ");
    EXPECT_EQ(separator_text(Separator::Space), " ");
    struct Case {
        std::int64_t value;
        bool plus;
        std::string text;
    };
    const Case cases[] = {
        {0, true, "0"},
        {3, false, "3"},
        {3, true, "+3"},
        {-1234, true, "\u22121" + nb + "234"},
        {i64_min, false,
         "\u22129" + nb + "223" + nb + "372" + nb + "036" + nb + "854" + nb + "775" + nb + "808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(signed_number(c.value, c.plus), c.text);
    }
}

TEST(WidgetGoals, GoalSequences) {
    // Builds settings from scratch for each call, so a case shows every input that matters;
    // arguments the chosen mode does not use are passed as zero or an empty list.
    auto with = [](GoalMode mode, std::int64_t goal, std::int64_t add, std::uint32_t mul,
                   std::vector<std::int64_t> list) {
        LikeCounterSettings s;
        s.goal_mode = mode;
        s.goal = goal;
        s.goal_add = add;
        s.goal_multiplier = mul;
        s.goal_list = std::move(list);
        return s.goals();
    };
    using V = std::vector<std::int64_t>;
    // A goal below 1 is raised to 1, so the sequence still has a usable target.
    EXPECT_EQ(with(GoalMode::Fixed, -5, 0, 0, {}), V{1});
    // A step of zero or less cannot climb, so the sequence stops at its first goal instead of
    // repeating it or going down. A multiplier of 1 is treated the same way.
    EXPECT_EQ(with(GoalMode::Add, 1000, 0, 0, {}), V{1000});
    EXPECT_EQ(with(GoalMode::Add, 1000, -3, 0, {}), V{1000});
    EXPECT_EQ(with(GoalMode::Multiply, 5, 0, 1, {}), V{5});
    // List mode ignores goal, drops the 0, sorts and removes duplicates. An empty list yields no
    // goals at all, with no fallback to goal.
    EXPECT_EQ(with(GoalMode::List, 7, 0, 0, {500, 100, 0, 100}), (V{100, 500}));
    EXPECT_EQ(with(GoalMode::List, 7, 0, 0, {}), V{});

    // The start of 0 is lifted to 1 first, otherwise doubling would stay at 0. The entries are
    // then 2^0 to 2^39.
    const V powers = with(GoalMode::Multiply, 0, 0, 2, {});
    // ASSERT rather than EXPECT, because front and back on an empty vector are undefined and the
    // test must stop before them.
    ASSERT_EQ(powers.size(), 40u);  // 2^39 is the last power of two not above 10^12
    EXPECT_EQ(powers.front(), 1);
    EXPECT_EQ(powers.back(), std::int64_t{1} << 39);

    // Counting by one would take 10^12 entries to reach the value limit, so a separate cap of
    // 10000 entries ends the sequence first.
    EXPECT_EQ(with(GoalMode::Add, 1, 1, 0, {}).size(), 10000u);
    // The first goal is kept even above 10^12, and the next one is not computed into an overflow.
    // The same holds for 2^62 times 4294967295 below.
    EXPECT_EQ(with(GoalMode::Add, i64_max, i64_max, 0, {}), V{i64_max});
    EXPECT_EQ(with(GoalMode::Multiply, i64_max / 2 + 1, 0, 4294967295u, {}), V{i64_max / 2 + 1});
}

TEST(WidgetGoals, ProgressAndFraction) {
    LikeCounterSettings add;  // goal 1000, add 1000
    LikeCounterSettings list;
    list.goal_mode = GoalMode::List;
    list.goal_list = {500, 100, 0, 100};
    // Copied from list before clearing, so it stays in List mode and exercises the case with no
    // goals.
    LikeCounterSettings none = list;
    none.goal_list.clear();
    struct Case {
        const LikeCounterSettings* s;
        std::int64_t count;
        GoalProgress progress;
        double fraction;
    };
    // Expected progress holds the current goal, the one before it and whether all goals are
    // passed. Hitting a goal exactly moves on: 1000 gives target 2000 from 1000, fraction 0. Past
    // the last list entry, 700 keeps 500 as both bounds, and the fraction must be 1 without
    // dividing by their zero distance. Counts below the lower bound clamp to 0.
    const Case cases[] = {
        {&add, 999, {1000, 0, false}, 0.999}, {&add, 1000, {2000, 1000, false}, 0},
        {&add, -50, {1000, 0, false}, 0},     {&add, i64_min, {1000, 0, false}, 0},
        {&list, 700, {500, 500, true}, 1},    {&list, 100, {500, 100, false}, 0},
        {&none, 0, {1, 0, true}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const GoalProgress p = c.s->goal_progress(c.count);
        EXPECT_EQ(p, c.progress);
        EXPECT_DOUBLE_EQ(p.fraction(c.count), c.fraction);
    }
    // The distance between these bounds does not fit in 64 signed bits, so subtracting as integers
    // would overflow. The expected result is about 2^63 / 2^64.
    EXPECT_DOUBLE_EQ((GoalProgress{i64_max, i64_min, false}.fraction(0)), 0.5);
}

// A gift listed twice is counted once: 3 for 5655 plus 2 for 7 gives 5, and gift 1 is not in the
// goal. A sum beyond the signed range saturates at i64_max instead of wrapping negative.
TEST(WidgetGoals, GiftGoalCount) {
    GiftGoalSettings goal;
    goal.gifts = {5655, 5655, 7};
    EXPECT_EQ(goal.count({{5655, 3}, {1, 100}, {7, 2}}), 5);
    EXPECT_EQ(goal.count({}), 0);
    EXPECT_EQ(goal.count({{5655, u64_max}, {7, 5}}), i64_max);
}

TEST(WidgetCounter, ColourGoalAndLabel) {
    CounterSettings s;
    EXPECT_EQ(s.color(1), "#4ADE80");
    EXPECT_EQ(s.color(-1), "#FF4D4D");
    EXPECT_EQ(s.color(0), "#FFFFFF");
    s.sign_colors = false;
    EXPECT_EQ(s.color(5), "#FFFFFF");
    // The default goal is 10 and reaching it exactly counts. With show_goal off, even 100 does not
    // count as reached.
    EXPECT_TRUE(s.reached(10));
    EXPECT_FALSE(s.reached(9));
    s.show_goal = false;
    EXPECT_FALSE(s.reached(100));

    EXPECT_EQ(s.shown_label(), "Wins");
    // Trimming covers the no-break space and the tab as well as ordinary spaces. A label with
    // nothing left after trimming gives no label rather than an empty one.
    s.label = "\u00A0 Score\t";
    EXPECT_EQ(s.shown_label(), "Score");
    s.label = "   ";
    EXPECT_EQ(s.shown_label(), std::nullopt);
    // Restores a valid label so that the missing result below can only come from show_label.
    s.label = "Wins";
    s.show_label = false;
    EXPECT_EQ(s.shown_label(), std::nullopt);
}

// The default goal is 1000, so 250 fills a quarter, and overfilling stops at 1. A goal of 0 must
// not divide by zero: an empty jar stays at 0 and a single unit fills it.
TEST(WidgetJar, Level) {
    JarSettings jar;
    EXPECT_DOUBLE_EQ(jar.level(250), 0.25);
    EXPECT_DOUBLE_EQ(jar.level(5000), 1);
    jar.goal = 0;
    EXPECT_DOUBLE_EQ(jar.level(0), 0);
    EXPECT_DOUBLE_EQ(jar.level(1), 1);
}

// Partial seconds round up, so 244001 ms shows as 245 s, 4:05, and 0:00 appears only when no time
// is left. Hours appear from 3600 s and keep counting past a day, as 25:00:00 shows.
TEST(WidgetTimer, FormatTime) {
    struct Case {
        std::uint64_t ms;
        std::string text;
    };
    const Case cases[] = {
        {0, "0:00"},        {1, "0:01"},          {245000, "4:05"},     {244001, "4:05"},
        {3599000, "59:59"}, {3600000, "1:00:00"}, {3723000, "1:02:03"}, {90000000, "25:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(timer::format_time(c.ms), c.text);
    }
}

// Durations are cut down, not rounded, and show at most two units. 3960 s is 1 h 06 min with
// padded minutes; exact hours omit them. From one day on minutes are dropped, so a day and 59
// minutes reads 1 j. Anything under a minute, negatives included, shares one text.
TEST(WidgetContest, TimeLeft) {
    struct Case {
        std::int64_t secs;
        std::string text;
    };
    const Case cases[] = {
        {-5, "moins d'une minute"},
        {59, "moins d'une minute"},
        {60, "1 min"},
        {3600, "1 h"},
        {3660 + 300, "1 h 06 min"},
        {2 * 3600 + 15 * 60, "2 h 15 min"},
        {86400, "1 j"},
        {86400 + 59 * 60, "1 j"},
        {3 * 86400 + 4 * 3600 + 60, "3 j 4 h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(contest::time_left(c.secs), c.text);
    }
}

TEST(WidgetContest, WindowPhaseAndCountdown) {
    const std::int64_t now = 1'700'000'000;
    ContestSettings s;
    // The end of a window is exclusive, so the rolling one ends at now + 1 to include the current
    // second.
    EXPECT_EQ(s.window(now), (std::pair{now - 7 * 86400, now + 1}));
    EXPECT_EQ(s.phase(now), ContestPhase::Running);
    EXPECT_EQ(s.countdown(now), "Les 7 derniers jours");
    s.days = 1;
    EXPECT_EQ(s.countdown(now), "Les dernières 24 heures");
    s.show_countdown = false;
    EXPECT_EQ(s.countdown(now), std::nullopt);

    ContestSettings dates;
    dates.period = ContestPeriod::Dates;
    // Without dates there is no window, yet the contest counts as running and shows no countdown.
    EXPECT_EQ(dates.window(now), std::nullopt);
    EXPECT_EQ(dates.phase(now), ContestPhase::Running);
    EXPECT_EQ(dates.countdown(now), std::nullopt);
    dates.starts_at = now + 3600;
    dates.ends_at = now + 7200;
    EXPECT_EQ(dates.phase(now), ContestPhase::Before);
    EXPECT_EQ(dates.countdown(now), "Début dans 1 h");
    // The start instant already belongs to the contest, while the end instant does not: at now +
    // 7200 the phase is Ended.
    EXPECT_EQ(dates.phase(now + 3600), ContestPhase::Running);
    EXPECT_EQ(dates.countdown(now + 3660), "Fin dans 59 min");
    EXPECT_EQ(dates.phase(now + 7200), ContestPhase::Ended);
    EXPECT_EQ(dates.countdown(now + 7200), "Concours terminé");
    dates.starts_at = 1;
    dates.ends_at = i64_max;
    // The true distance, 2^63 + 1 seconds, overflows, so it saturates at i64_max. Divided by 86400
    // that leaves 106751991167300 days and 55807 s, which is 15 whole hours.
    EXPECT_EQ(dates.countdown(i64_min), "Début dans 106751991167300 j 15 h");

    ContestSettings wide;
    wide.days = 4294967295u;
    // Adding 1 to i64_max would overflow, so the end stays at the maximum. The expected start
    // widens the day count to 64 bits before multiplying.
    EXPECT_EQ(wide.window(i64_max),
              (std::pair{i64_max - std::int64_t{4294967295} * 86400, i64_max}));
}

TEST(WidgetRotation, CurrentItemAndIds) {
    using rotation::Slot;
    EXPECT_EQ(rotation::current(0, 5, 1000), std::nullopt);
    EXPECT_EQ(rotation::current(3, 5, 0), (Slot{0, 5000}));
    // 12500 ms at 5 s per item is two full turns plus 2500 ms, so item 2 has 2500 ms left. At
    // 15000 ms the index wraps to 0 with a full slot.
    EXPECT_EQ(rotation::current(3, 5, 12'500), (Slot{2, 2500}));
    EXPECT_EQ(rotation::current(3, 5, 15'000), (Slot{0, 5000}));
    // A duration of 0 seconds is treated as 1 second, which avoids a division by zero: 1500 ms
    // lands in item 1 with 500 ms left.
    EXPECT_EQ(rotation::current(2, 0, 1'500), (Slot{1, 500}));
    EXPECT_EQ(rotation::current(2, 5, u64_max)->ms_left, 5000 - u64_max % 5000);

    RotationSettings r;
    EXPECT_EQ(r.title(2), "Alternance 2");
    r.name = "Cartes";
    EXPECT_EQ(r.title(2), "Cartes");

    // An id is exactly eight lowercase hexadecimal digits. extra_rotation_id applies the same rule
    // after its prefix, so nine digits give nothing, as does the bare word rotation.
    EXPECT_TRUE(rotation::is_rotation_id("0a1b2c3d"));
    EXPECT_FALSE(rotation::is_rotation_id("0A1B2C3D"));
    EXPECT_FALSE(rotation::is_rotation_id("0a1b2c3"));
    EXPECT_FALSE(rotation::is_rotation_id("0a1b2c3g"));
    EXPECT_EQ(rotation::extra_rotation_id("rotation-deadbeef"), "deadbeef");
    EXPECT_EQ(rotation::extra_rotation_id("rotation"), std::nullopt);
    EXPECT_EQ(rotation::extra_rotation_id("rotation-deadbeef0"), std::nullopt);
    EXPECT_EQ(rotation::extra_rotation_id("likes"), std::nullopt);
}

TEST(WidgetAlerts, GiftContentChoice) {
    auto rule = [](std::vector<std::int64_t> gifts, std::uint32_t from, std::string text) {
        return GiftAlert{std::move(gifts), from, AlertContent::with_text(std::move(text))};
    };
    ScreenAlertSettings s;
    // A rule naming a gift applies to it even below its own threshold: 5655 at total 1 gives A. A
    // rule with an empty gift list covers any gift once the total reaches its threshold. The
    // highest reached threshold wins and the later rule wins a tie, so 700 gives D. Below 100 the
    // general gift content is used.
    s.gift_alerts = {rule({5655}, 1000, "A"), rule({}, 100, "B"), rule({}, 500, "C"),
                     rule({}, 500, "D")};
    struct Case {
        std::int64_t gift;
        std::uint64_t total;
        std::string text;
    };
    const Case cases[] = {
        {5655, 1, "A"}, {1, 700, "D"}, {1, 99, s.gift.text}, {1, 100, "B"}, {1, u64_max, "D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(s.gift_content(c.gift, c.total).text, c.text);
    }
}

TEST(WidgetAlerts, CoinsMessageRatioAndPlays) {
    EXPECT_EQ(screen_alert::total_coins(12, 100), 1200u);
    // A count of 0 is treated as 1, so the gift still has its value. Products too large for 64
    // bits saturate.
    EXPECT_EQ(screen_alert::total_coins(12, 0), 12u);
    EXPECT_EQ(screen_alert::total_coins(u64_max / 2, 3), u64_max);

    using Pieces = std::vector<std::string>;
    // The viewer name is not inserted. The text is split where {pseudo} or {utilisateur} stands,
    // so one name yields two pieces, and an empty first piece means the message starts with it.
    // The other placeholders are filled in within the pieces.
    EXPECT_EQ(screen_alert::message("{pseudo} a envoyé {cadeau} ×{nombre}", "Rose", 3, 3),
              (Pieces{"", " a envoyé Rose ×3"}));
    EXPECT_EQ(screen_alert::message("Merci {utilisateur} pour tes {pieces} pièces ({pièces}) !",
                                    "Lion", 1, 29999),
              (Pieces{"Merci ", " pour tes 29" + nb + "999 pièces (29" + nb + "999) !"}));
    // Number formatting takes a signed value, so the total is clamped to i64_max first.
    EXPECT_EQ(screen_alert::message("{pieces}", "", 1, u64_max), Pieces{format_number(i64_max)});
    EXPECT_EQ(screen_alert::message("sans nom", "", 1, 0), Pieces{"sans nom"});
    // A gift name containing {pseudo} causes a split too, which shows that gift names are filled
    // in before the text is split.
    EXPECT_EQ(screen_alert::message("{cadeau}", "{pseudo}", 1, 0), (Pieces{"", ""}));

    EXPECT_NEAR((AlertVisual{"", MediaKind::Image, 1920, 1080}.ratio()), 1.7777, 1e-4);
    // An unknown width or height gives a square ratio, avoiding a zero ratio or a division by
    // zero.
    EXPECT_EQ((AlertVisual{"", MediaKind::Image, 0, 1080}.ratio()), 1);
    EXPECT_EQ((AlertVisual{"", MediaKind::Image, 1920, 0}.ratio()), 1);

    AlertContent content;
    EXPECT_FALSE(content.plays());
    content.visual = AlertVisual{"a.png", MediaKind::Image, 0, 0};
    // A still image has no playback of its own; a video does. With the visual removed, setting a
    // sound is enough.
    EXPECT_FALSE(content.plays());
    content.visual->kind = MediaKind::Video;
    EXPECT_TRUE(content.plays());
    content.visual.reset();
    content.sound = "";
    EXPECT_TRUE(content.plays());
}

TEST(WidgetAlerts, AutoclickAndGiftAnimations) {
    EXPECT_EQ(likes_per_second(AutoclickSensitivity::Lenient), 20u);
    EXPECT_EQ(likes_per_second(AutoclickSensitivity::Normal), 15u);
    EXPECT_EQ(likes_per_second(AutoclickSensitivity::Strict), 10u);
    const GiftAnimSettings anims{{7934, 5655, -1, 7934}};
    EXPECT_FALSE(anims.is_on(5655));
    EXPECT_TRUE(anims.is_on(1));
    // Sanitizing drops the negative id, removes the duplicate and sorts. The list names what is
    // switched off, so an id missing from it stays on.
    EXPECT_EQ(anims.sanitized().off, (std::vector<std::int64_t>{5655, 7934}));
}

TEST(WidgetModerators, EffectiveRightsAndPresets) {
    ModeratorAccess a;  // absent-key values: the six optional rights none
    a.battle_start = false;
    a.battle_end = true;
    // An unset right takes its answer from another one: battle setup and starting a challenge
    // follow battle_start, cancelling follows battle_end, and running a poll follows starting a
    // challenge. That is why setting challenge_start alone flips the poll answers below.
    EXPECT_FALSE(a.may_set_up_battle());
    EXPECT_FALSE(a.may_start_challenge());
    EXPECT_TRUE(a.may_cancel_challenge());
    EXPECT_FALSE(a.may_run_poll());
    a.challenge_start = true;
    EXPECT_TRUE(a.may_run_poll());
    EXPECT_TRUE(a.may_set_up_challenge());
    EXPECT_TRUE(a.may_set_up_poll());
    a.poll_run = false;
    EXPECT_FALSE(a.may_set_up_poll());
    // Pinning writes the effective answers into the unset rights, so later changes to the rights
    // they followed no longer move them. Comparing with false also proves that a value is present,
    // since an empty optional is not equal to false.
    const ModeratorAccess pinned = a.pin_followers();
    EXPECT_EQ(pinned.battle_setup, false);
    EXPECT_EQ(pinned.challenge_cancel, true);
    EXPECT_EQ(pinned.poll_setup, false);
    EXPECT_EQ(pinned.challenge_setup, true);

    const ModeratorAccess all = ModeratorAccess::preset(AccessPreset::Everything);
    ModeratorAccess expected;
    expected.challenge_start = expected.challenge_cancel = expected.battle_setup = true;
    expected.challenge_setup = expected.poll_run = expected.poll_setup = true;
    EXPECT_EQ(all, expected);

    const ModeratorAccess moderation = ModeratorAccess::preset(AccessPreset::ModerationOnly);
    EXPECT_TRUE(moderation.enabled && moderation.pause_tts && moderation.skip_speech &&
                moderation.pause_actions && moderation.clear_queue && moderation.pause_alerts &&
                moderation.activity);
    EXPECT_FALSE(moderation.counter_step || moderation.counter_set || moderation.timer_add ||
                 moderation.timer_change || moderation.battle_start || moderation.battle_end ||
                 moderation.top);
    EXPECT_EQ(moderation.actions, ActionAccess::None);
    // The preset stores an explicit refusal instead of leaving the right to follow another.
    EXPECT_EQ(moderation.poll_setup, false);

    ModeratorAccess mine;
    mine.enabled = false;
    mine.action_ids = {"a1"};
    mine.pauses = true;
    // Applying a preset replaces the rights but keeps the enabled switch and the chosen action
    // ids. The old pauses value is cleared.
    const ModeratorAccess nothing = mine.with_preset(AccessPreset::Nothing);
    EXPECT_FALSE(nothing.enabled);
    EXPECT_EQ(nothing.action_ids, std::vector<std::string>{"a1"});
    EXPECT_FALSE(nothing.pause_tts || nothing.activity || nothing.top);
    EXPECT_EQ(nothing.challenge_start, false);
    EXPECT_EQ(nothing.pauses, std::nullopt);
}

TEST(WidgetPoints, DetailTotalAndSanitized) {
    const PointsSettings s;
    ViewerTotals t;
    t.coins = 30;
    t.hearts = 2;
    t.lives = 3;
    t.comments = 4;
    t.like_points = 5;
    t.shares = 6;
    t.followed = true;
    t.subscribes = 1;
    t.podium = {1, 2, 3};
    t.imported = 7;
    // One amount per source, in enum order, which the loop relies on when it casts the index. For
    // example, 2 hearts at 100 give 200 and 6 shares at 10 give 60; the ten amounts add up to
    // 1661.
    const std::array<std::uint64_t, 10> amounts = {30, 200, 30, 4, 5, 60, 50, 1000, 275, 7};
    const auto detail = s.detail(t);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(detail[i].source, static_cast<PointsSource>(i));
        EXPECT_EQ(detail[i].amount, amounts[i]);
    }
    EXPECT_EQ(s.points(t), 1661u);
    EXPECT_EQ(label(PointsSource::Hearts), "Cœurs du jour");
    EXPECT_EQ(label(PointsSource::Imported), "Points importés");

    t.coins = u64_max;
    // The coins alone fill the range, so adding the other sources must saturate. The podium line
    // below needs the same care within its own sum, before the total is formed.
    EXPECT_EQ(s.points(t), u64_max);
    t = {};
    t.podium = {u64_max, u64_max, 0};
    EXPECT_EQ(s.detail(t)[8].amount, u64_max);

    PointsSettings big;
    big.per_coin = 4000000000u;
    big.likes_per_point = 0;
    big.podium = {2000000, 5, 1000001};
    // Each weight is capped at 1000000, podium places individually, and likes_per_point is raised
    // to at least 1. Values already in range, such as heart, pass through unchanged.
    const PointsSettings clean = big.sanitized();
    EXPECT_EQ(clean.per_coin, 1000000u);
    EXPECT_EQ(clean.likes_per_point, 1u);
    EXPECT_EQ(clean.podium, (std::array<std::uint32_t, 3>{1000000, 5, 1000000}));
    EXPECT_EQ(clean.heart, 100u);
}

}  // namespace
