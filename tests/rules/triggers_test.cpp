/*
 * Checks which live events set off which triggers, and how many times. Small builders make
 * triggers and events, tables pair them with an expected number of runs, and a shared helper
 * passes the rows to trigger_matches. Separate tables cover the event kind, the gift conditions,
 * the comment text and the viewer filter. The last two tests cover how the viewer groups of a
 * trigger are worked out and the sample event built for a trigger.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model/actions.hpp"
#include "rules/triggers.hpp"

using namespace brivol;

namespace {

using L = LiveTrigger;

// The nickname and id are the same for all viewers built here, so the rows can differ only by
// handle and roles.
TriggerUser viewer(std::string handle, ViewerRoles roles = {}) {
    TriggerUser user;
    user.nickname = "Viewer";
    user.handle = std::move(handle);
    user.user_id = 42;
    user.roles = roles;
    return user;
}

// The 5 next to new_gifts is the same in these events. The run counts expected in Gifts therefore
// follow new_gifts and not that number: three new gifts give 3 runs, not 5.
L gift(std::int64_t id, std::int64_t diamonds, std::uint32_t new_gifts, bool streakable = false,
       bool ended = false) {
    return L{
        L::Gift{GiftTrigger{viewer("a"), id, "Rose", diamonds, new_gifts, 5, streakable, ended}}};
}

L comment(std::string text, TriggerUser user = viewer("a")) {
    return L{L::Comment{std::move(user), std::move(text)}};
}

// Everything but the kind keeps its default, and the default viewer filter must let anyone
// through, or the rows of KindsCorrespond expecting 1 would give 0.
Trigger of(TriggerKind kind) {
    Trigger t;
    t.kind = kind;
    return t;
}

Trigger text_trigger(TextMatch mode, std::string text) {
    Trigger t = of(TriggerKind::Comment);
    t.comment = mode;
    t.text = std::move(text);
    return t;
}

// With the defaults a gift trigger counts new gifts. Setting once changes the result to at most
// one run per combo.
Trigger gift_trigger(GiftMatch match, std::vector<std::int64_t> ids = {},
                     std::uint32_t min_diamonds = 1, bool once = false) {
    Trigger t = of(TriggerKind::Gift);
    t.gift = match;
    t.gift_ids = std::move(ids);
    t.min_diamonds = min_diamonds;
    t.once_per_combo = once;
    return t;
}

// Setting who to Only is what makes the two lists count. With both left empty, nobody gets
// through.
Trigger only(TriggerKind kind, std::vector<ViewerGroup> groups, std::vector<std::string> users) {
    Trigger t = of(kind);
    t.who = UserMatch::Only;
    t.groups = std::move(groups);
    t.users = std::move(users);
    return t;
}

// The expected value is a number of runs, not a yes or no, because one gift event can start a
// trigger several times.
struct Case {
    const char* what;
    Trigger trigger;
    LiveTrigger event;
    std::uint32_t runs;
};

// The row's label goes into the failure message. EXPECT_EQ lets the loop go on, so one run reports
// all the failing rows.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trigger_matches(c.trigger, c.event), c.runs);
    }
}

}  // namespace

TEST(Triggers, KindsCorrespond) {
    const TriggerUser v = viewer("a");
    // The rows expecting 0 pair kinds that are easily confused. Coins, follows and shares arrive
    // as the same event type, so the metric inside must match too: a coin trigger ignores a
    // MetricGoalReached for Follows, and also a plain GoalReached.
    check({
        {"follow", of(TriggerKind::Follow), L{L::Follow{v}}, 1},
        {"share", of(TriggerKind::Share), L{L::Share{v}}, 1},
        {"join", of(TriggerKind::Join), L{L::Join{v}}, 1},
        {"super fan", of(TriggerKind::SuperFan), L{L::SuperFan{v}}, 1},
        {"follow vs share", of(TriggerKind::Follow), L{L::Share{v}}, 0},
        {"goal", of(TriggerKind::GoalReached), L{L::GoalReached{1, 1}}, 1},
        {"gift goal", of(TriggerKind::GiftGoalReached), L{L::GiftGoalReached{1, 1}}, 1},
        {"goal vs gift goal", of(TriggerKind::GoalReached), L{L::GiftGoalReached{1, 1}}, 0},
        {"coins", of(TriggerKind::CoinGoalReached),
         L{L::MetricGoalReached{GoalMetric::Coins, 1, 1}}, 1},
        {"coins vs follows", of(TriggerKind::CoinGoalReached),
         L{L::MetricGoalReached{GoalMetric::Follows, 1, 1}}, 0},
        {"coins vs shares", of(TriggerKind::CoinGoalReached),
         L{L::MetricGoalReached{GoalMetric::Shares, 1, 1}}, 0},
        {"coins vs goal", of(TriggerKind::CoinGoalReached), L{L::GoalReached{1, 1}}, 0},
        {"follows", of(TriggerKind::FollowGoalReached),
         L{L::MetricGoalReached{GoalMetric::Follows, 1, 1}}, 1},
        {"shares", of(TriggerKind::ShareGoalReached),
         L{L::MetricGoalReached{GoalMetric::Shares, 1, 1}}, 1},
        {"live start", of(TriggerKind::LiveStart), L{L::LiveStart{}}, 1},
        {"live end", of(TriggerKind::LiveEnd), L{L::LiveEnd{}}, 1},
        {"live start vs end", of(TriggerKind::LiveStart), L{L::LiveEnd{}}, 0},
        {"timer start", of(TriggerKind::TimerStart), L{L::TimerStart{}}, 1},
        {"timer end", of(TriggerKind::TimerEnd), L{L::TimerEnd{}}, 1},
        {"challenge success", of(TriggerKind::ChallengeSuccess), L{L::ChallengeSuccess{1, 2}}, 1},
        {"challenge fail", of(TriggerKind::ChallengeFail), L{L::ChallengeFail{1, 2}}, 1},
        {"success vs fail", of(TriggerKind::ChallengeSuccess), L{L::ChallengeFail{1, 2}}, 0},
    });
    // A likes event starts nothing, whatever the trigger.
    for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(TriggerKind::ChallengeFail); ++k)
        EXPECT_EQ(trigger_matches(of(static_cast<TriggerKind>(k)), L{L::Likes{v, 5, 10}}), 0u);
}

TEST(Triggers, Gifts) {
    // A gift normally gives one run per new gift, capped at 100, so 250 gives 100 and 0 gives
    // none. With once_per_combo the number of new gifts no longer matters: a streakable gift gives
    // 0 until its combo has ended, then 1, and a gift that cannot streak gives 1 at once, whether
    // it brings 7 new gifts or none. The diamond minimum is inclusive, so 100 passes and 99 does
    // not. The negative row guards the comparison of signed with unsigned values: -1 cast to 32
    // unsigned bits would be 4294967295 and pass any minimum.
    check({
        {"any", gift_trigger(GiftMatch::Any), gift(1, 1, 1), 1},
        {"three new gifts", gift_trigger(GiftMatch::Any), gift(1, 1, 3), 3},
        {"capped at 100", gift_trigger(GiftMatch::Any), gift(1, 1, 250), 100},
        {"no new gift", gift_trigger(GiftMatch::Any), gift(1, 1, 0), 0},
        {"specific listed", gift_trigger(GiftMatch::Specific, {7, 5655}), gift(5655, 1, 2), 2},
        {"specific other", gift_trigger(GiftMatch::Specific, {7}), gift(5655, 1, 1), 0},
        {"specific empty", gift_trigger(GiftMatch::Specific, {}), gift(5655, 1, 1), 0},
        {"min 100 with 99", gift_trigger(GiftMatch::MinDiamonds, {}, 100), gift(1, 99, 1), 0},
        {"min 100 with 100", gift_trigger(GiftMatch::MinDiamonds, {}, 100), gift(1, 100, 1), 1},
        {"min 0", gift_trigger(GiftMatch::MinDiamonds, {}, 0), gift(1, 0, 1), 1},
        {"min with negative diamonds", gift_trigger(GiftMatch::MinDiamonds, {}, 0), gift(1, -1, 1),
         0},
        {"combo running", gift_trigger(GiftMatch::Any, {}, 1, true), gift(1, 1, 3, true, false), 0},
        {"combo ended", gift_trigger(GiftMatch::Any, {}, 1, true), gift(1, 1, 3, true, true), 1},
        {"not streakable", gift_trigger(GiftMatch::Any, {}, 1, true), gift(1, 1, 7, false, false),
         1},
        {"not streakable, no new gift", gift_trigger(GiftMatch::Any, {}, 1, true),
         gift(1, 1, 0, false, false), 1},
        {"gift trigger vs comment", gift_trigger(GiftMatch::Any), comment("x"), 0},
    });
}

TEST(Triggers, CommentTexts) {
    // The text ends with an ordinary blank and a no-break space. The exact match below succeeds
    // only if trimming removes both.
    const std::string spaced = "  Bonjour Le LIVE \u00A0";
    // Both texts are trimmed and compared without regard to case, but inner blanks count, so two
    // blanks do not match one. A trigger text that is blank once trimmed matches nothing unless
    // the mode is Any. Without that rule Contains would fire on every comment, since any text
    // contains the empty one. Accents are kept: "été" finds "ÉTÉ" but "ete" does not. The capital
    // sharp s must lower to "ß" and not turn into "ss".
    check({
        {"exact", text_trigger(TextMatch::Exact, "bonjour le live"), comment(spaced), 1},
        {"starts with", text_trigger(TextMatch::StartsWith, "bonjour"), comment(spaced), 1},
        {"contains", text_trigger(TextMatch::Contains, "LIVE"), comment(spaced), 1},
        {"exact, part only", text_trigger(TextMatch::Exact, "bonjour"), comment(spaced), 0},
        {"starts with, not first", text_trigger(TextMatch::StartsWith, "live"), comment(spaced), 0},
        {"trigger text trimmed", text_trigger(TextMatch::Exact, " Bonjour le live\n"),
         comment(spaced), 1},
        {"inner blanks kept", text_trigger(TextMatch::Exact, "bonjour  le live"), comment(spaced),
         0},
        {"any, empty", text_trigger(TextMatch::Any, ""), comment("quoi"), 1},
        {"any, text ignored", text_trigger(TextMatch::Any, "zzz"), comment("quoi"), 1},
        {"contains, empty", text_trigger(TextMatch::Contains, ""), comment("quoi"), 0},
        {"exact, blank", text_trigger(TextMatch::Exact, "   "), comment(""), 0},
        {"starts with, blank", text_trigger(TextMatch::StartsWith, " "), comment("x"), 0},
        {"accented capitals", text_trigger(TextMatch::Contains, "été"), comment("ÉTÉ CHAUD"), 1},
        {"no accent folding", text_trigger(TextMatch::Contains, "ete"), comment("ÉTÉ"), 0},
        {"sharp s", text_trigger(TextMatch::Exact, "straße"), comment("STRAẞE"), 1},
        {"long trigger text", text_trigger(TextMatch::Contains, std::string(300, 'A')),
         comment(std::string(301, 'a')), 1},
        {"comment trigger vs follow", text_trigger(TextMatch::Any, ""), L{L::Follow{viewer("a")}},
         0},
    });
}

TEST(Triggers, Viewers) {
    // The field is spelled friend_ because friend is a C++ keyword.
    const ViewerRoles moderator{.moderator = true};
    const ViewerRoles friend_{.friend_ = true};
    const ViewerRoles donor{.donor = true};
    // Named users count through the List group. When groups are given without List, a listed
    // handle alone is not enough, so "lea.martin" fails a moderators-only trigger that names her.
    // When no group is given, the names are used, without regard to case, outer blanks or a
    // leading @. Follower also admits a viewer who has just the friend role. The filter comes
    // before the gift count, so three gifts from a viewer who is not a donor give 0. Goal and live
    // events carry no viewer, and an Only filter with empty lists does not block them.
    check({
        {"anyone ignores lists",
         [] {
             // Both lists stay filled while who goes back to Anyone. An unlisted viewer who still
             // gets through shows that the lists are not consulted.
             Trigger t = only(TriggerKind::Follow, {ViewerGroup::Moderator}, {"x"});
             t.who = UserMatch::Anyone;
             return t;
         }(),
         L{L::Follow{viewer("someone")}}, 1},
        {"only, nothing named", only(TriggerKind::Follow, {}, {}), L{L::Follow{viewer("a")}}, 0},
        {"only moderators, moderator",
         only(TriggerKind::Follow, {ViewerGroup::Moderator}, {"lea.martin"}),
         L{L::Follow{viewer("b", moderator)}}, 1},
        {"only moderators, listed user is not enough",
         only(TriggerKind::Follow, {ViewerGroup::Moderator}, {"lea.martin"}),
         L{L::Follow{viewer("lea.martin")}}, 0},
        {"users only: @ and letter case", only(TriggerKind::Follow, {}, {"lea.martin"}),
         L{L::Follow{viewer(" @Lea.martin ")}}, 1},
        {"users only: other handle", only(TriggerKind::Follow, {}, {"lea.martin"}),
         L{L::Follow{viewer("lea")}}, 0},
        {"followers admit friends", only(TriggerKind::Share, {ViewerGroup::Follower}, {}),
         L{L::Share{viewer("a", friend_)}}, 1},
        {"donors", only(TriggerKind::Join, {ViewerGroup::Donor}, {}),
         L{L::Join{viewer("a", donor)}}, 1},
        {"viewer filter before gift count", only(TriggerKind::Gift, {ViewerGroup::Donor}, {}),
         gift(1, 1, 3), 0},
        {"comment from a moderator",
         [] {
             // The trigger text is left empty, and an empty text matches only in the Any mode, so
             // the mode has to be set here for the row to test the viewer filter.
             Trigger t = only(TriggerKind::Comment, {ViewerGroup::Moderator}, {});
             t.comment = TextMatch::Any;
             return t;
         }(),
         comment("x", viewer("m", moderator)), 1},
        {"goal triggers ignore who", only(TriggerKind::GoalReached, {}, {}),
         L{L::GoalReached{1, 1}}, 1},
        {"live triggers ignore who", only(TriggerKind::LiveStart, {}, {}), L{L::LiveStart{}}, 1},
    });
}

TEST(Triggers, GroupsAndViewerKinds) {
    Trigger t;
    EXPECT_TRUE(groups(t).empty());
    // Names without any group imply List. Once groups are set below, they come back exactly as
    // given, and List is not added although the name is still there.
    t.users = {"a"};
    ASSERT_EQ(groups(t).size(), 1u);
    EXPECT_EQ(groups(t)[0], ViewerGroup::List);
    t.groups = {ViewerGroup::Friend, ViewerGroup::Donor};
    // The two iterators come from separate calls, so groups must return a view of storage that
    // outlives the call. If it returned a new vector each time, they would belong to different
    // containers and the range would be invalid.
    EXPECT_EQ(std::vector<ViewerGroup>(groups(t).begin(), groups(t).end()), t.groups);
    int viewers = 0;
    // The loop walks the kinds by number and relies on ChallengeFail being the last one. A kind
    // added after it would go unchecked here, and the loop in KindsCorrespond has the same limit.
    for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(TriggerKind::ChallengeFail); ++k)
        viewers += is_viewer(static_cast<TriggerKind>(k));
    EXPECT_EQ(viewers, 6);
    EXPECT_TRUE(is_viewer(TriggerKind::SuperFan));
    EXPECT_FALSE(is_viewer(TriggerKind::GoalReached));
}

TEST(Triggers, SampleEvents) {
    const TriggerUser v = sample_viewer();
    // This id is larger than 2^53 and has no exact value as a double, so the check would catch a
    // sample id that had passed through one.
    EXPECT_EQ(v.user_id, 7123456789012345678ull);
    EXPECT_EQ(v.roles, ViewerRoles{.follower = true});
    EXPECT_TRUE(v.avatar->ends_with("/exemple-photo.webp"));
    EXPECT_NE(v.nickname.find(' '), std::string::npos);
    struct Case {
        Trigger trigger;
        LiveTrigger sample;
    };
    // A sample need not satisfy its own trigger: the first row lists gift 1 but still gets gift
    // 5655, which trigger_matches would refuse. Comment samples are built from the trimmed trigger
    // text. StartsWith adds " 3", so "  !vote " gives "!vote 3", and Exact uses the text alone.
    // Any ignores the text and takes the stock sentence, as does a Contains text that is blank.
    // The sample gift is streakable with its combo ended, so a once_per_combo trigger would count
    // it. Reached goals have the value equal to the target, while the failed challenge stops at 64
    // of 100.
    const Case cases[] = {
        {gift_trigger(GiftMatch::Specific, {1}),
         L{L::Gift{GiftTrigger{v, 5655, "Rose", 1, 1, 5, true, true}}}},
        {text_trigger(TextMatch::StartsWith, "  !vote "), L{L::Comment{v, "!vote 3"}}},
        {text_trigger(TextMatch::Any, "!vote"), L{L::Comment{v, "Coucou le live !"}}},
        {text_trigger(TextMatch::Exact, " Salut "), L{L::Comment{v, "Salut"}}},
        {text_trigger(TextMatch::Contains, "  "), L{L::Comment{v, "Coucou le live !"}}},
        {of(TriggerKind::Follow), L{L::Follow{v}}},
        {of(TriggerKind::Share), L{L::Share{v}}},
        {of(TriggerKind::Join), L{L::Join{v}}},
        {of(TriggerKind::SuperFan), L{L::SuperFan{v}}},
        {of(TriggerKind::GoalReached), L{L::GoalReached{10000, 10000}}},
        {of(TriggerKind::GiftGoalReached), L{L::GiftGoalReached{100, 100}}},
        {of(TriggerKind::CoinGoalReached), L{L::MetricGoalReached{GoalMetric::Coins, 1000, 1000}}},
        {of(TriggerKind::FollowGoalReached), L{L::MetricGoalReached{GoalMetric::Follows, 50, 50}}},
        {of(TriggerKind::ShareGoalReached), L{L::MetricGoalReached{GoalMetric::Shares, 20, 20}}},
        {of(TriggerKind::LiveStart), L{L::LiveStart{}}},
        {of(TriggerKind::LiveEnd), L{L::LiveEnd{}}},
        {of(TriggerKind::TimerStart), L{L::TimerStart{}}},
        {of(TriggerKind::TimerEnd), L{L::TimerEnd{}}},
        {of(TriggerKind::ChallengeSuccess), L{L::ChallengeSuccess{100, 100}}},
        {of(TriggerKind::ChallengeFail), L{L::ChallengeFail{64, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.trigger.kind));
        EXPECT_EQ(sample_live_trigger(c.trigger), c.sample);
    }
}
