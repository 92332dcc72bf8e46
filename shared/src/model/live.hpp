/*
 * Describes the events of a live that can start actions, as one variant whose alternatives carry
 * the viewer, gift or goal numbers concerned. Events come in through the two parsing functions and
 * go out as text through LiveTrigger_to_json(). GoalMetric ties metric goal events to their
 * settings entry, trigger kind and display words.
 */
#pragma once

#include "json/declare.hpp"
#include "model/trigger_kind.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brivol {

// A group of viewers, by role or by a list of handles (triggers and speech rules).
enum class ViewerGroup : std::uint8_t {
    Moderator,
    Friend,
    FanClub,
    Subscriber,
    Follower,
    Donor,
    List
};
// The names are matched to the enumerators by position, so both lists must change together:
// FanClub and "fan_club" are both third.
BRIVOL_ENUM(ViewerGroup, "moderator", "friend", "fan_club", "subscriber", "follower", "donor",
            "list")

// A viewer's relation to the streamer, as the live service reports it.
struct ViewerRoles {
    bool follower = false;
    // The underscore is needed because friend is a C++ keyword.
    bool friend_ = false;
    bool subscriber = false;
    bool moderator = false;
    bool fan_club = false;
    bool gift_giver = false;
    bool donor = false;
    bool operator==(const ViewerRoles&) const = default;
    // Compares against a default value, so it is true when no flag is set, and a flag added later
    // is covered without a change here.
    bool is_empty() const { return *this == ViewerRoles{}; }
};
BRIVOL_RECORD(ViewerRoles, Settings, follower, friend_, subscriber, moderator, fan_club, gift_giver,
              donor)

// The viewer who caused a live event.
struct TriggerUser {
    std::string nickname;
    std::string handle;
    std::uint64_t user_id = 0;
    std::optional<std::string> avatar;
    ViewerRoles roles;
    bool operator==(const TriggerUser&) const = default;
};
// The rule below concerns roles still equal to a default ViewerRoles, the same state that
// is_empty() tests.
BRIVOL_RECORD(TriggerUser, Settings, nickname, handle, user_id, avatar, roles)
BRIVOL_RULES(TriggerUser, omitted_when_default(&TriggerUser::roles))

// Which of the three metric goals an event or a setting concerns.
enum class GoalMetric : std::uint8_t { Coins, Follows, Shares };
// The enumerator values serve as positions through index(), so reordering them would also mix up
// titles, units and pages.
BRIVOL_ENUM(GoalMetric, "coins", "follows", "shares")

// The metric's entry in the metric goals settings: 0, 1 or 2.
std::size_t index(GoalMetric metric);
// The trigger kind that a reached goal of this metric fires.
TriggerKind trigger_kind(GoalMetric metric);
// The goal's French title, its unit word, and the name of its overlay page.
std::string_view name(GoalMetric metric);
// Like name() and path(), returns a view of a string literal, so it stays valid for the whole run.
std::string_view unit(GoalMetric metric);
std::string_view path(GoalMetric metric);

// A gift event: who sent which gift, and where its combo stands.
struct GiftTrigger {
    TriggerUser user;
    std::int64_t gift_id = 0;
    std::string name;
    // Signed 64-bit, so multiplying it by one of the 32-bit counts below is done in 64 bits: 30000
    // times 200000 gives 6000000000 without wrapping.
    std::int64_t diamonds = 0;
    std::uint32_t new_gifts = 0;
    std::uint32_t combo_total = 0;
    bool streakable = false;
    bool combo_ended = false;
    bool operator==(const GiftTrigger&) const = default;
};
BRIVOL_RECORD(GiftTrigger, Strict, user, gift_id, name, diamonds, new_gifts, combo_total,
              streakable, combo_ended)
BRIVOL_RULES(GiftTrigger, counted_in_type_errors)

// One live event that may start actions.
struct LiveTrigger {
    struct Gift {
        GiftTrigger gift;
        bool operator==(const Gift&) const = default;
    };
    struct Comment {
        TriggerUser user;
        std::string text;
        bool operator==(const Comment&) const = default;
    };
    struct Likes {
        TriggerUser user;
        // Neither number has an initialiser, so a Likes declared without braces leaves them
        // indeterminate. Likes{} sets both to zero.
        std::int64_t count;
        std::int64_t total;
        bool operator==(const Likes&) const = default;
    };
    // Follow, Share, Join and SuperFan hold the same member. Only their type tells the events
    // apart, so visitors must branch on the alternative and not on its content.
    struct Follow {
        TriggerUser user;
        bool operator==(const Follow&) const = default;
    };
    struct Share {
        TriggerUser user;
        bool operator==(const Share&) const = default;
    };
    struct Join {
        TriggerUser user;
        bool operator==(const Join&) const = default;
    };
    struct SuperFan {
        TriggerUser user;
        bool operator==(const SuperFan&) const = default;
    };
    struct GoalReached {
        std::int64_t goal;
        std::int64_t value;
        bool operator==(const GoalReached&) const = default;
    };
    struct GiftGoalReached {
        std::int64_t goal;
        std::int64_t value;
        bool operator==(const GiftGoalReached&) const = default;
    };
    // One alternative serves all three metric goals; trigger_kind() turns the metric into the
    // specific kind, for example Shares into ShareGoalReached.
    struct MetricGoalReached {
        GoalMetric metric;
        std::int64_t goal;
        std::int64_t value;
        bool operator==(const MetricGoalReached&) const = default;
    };
    struct LiveStart {
        bool operator==(const LiveStart&) const = default;
    };
    struct LiveEnd {
        bool operator==(const LiveEnd&) const = default;
    };
    struct TimerStart {
        bool operator==(const TimerStart&) const = default;
    };
    struct TimerEnd {
        bool operator==(const TimerEnd&) const = default;
    };
    // Here progress comes before the goal, while the goal events above put the goal first.
    // Positional braces therefore differ: GoalReached{100, 120} but ChallengeSuccess{12, 10}.
    struct ChallengeSuccess {
        std::uint64_t progress;
        std::uint64_t goal;
        bool operator==(const ChallengeSuccess&) const = default;
    };
    struct ChallengeFail {
        std::uint64_t progress;
        std::uint64_t goal;
        bool operator==(const ChallengeFail&) const = default;
    };
    // The order must match the names given to BRIVOL_ADJACENT below, where "gift" comes first
    // after "type" and "data". A default LiveTrigger holds an empty Gift.
    std::variant<Gift, Comment, Likes, Follow, Share, Join, SuperFan, GoalReached, GiftGoalReached,
                 MetricGoalReached, LiveStart, LiveEnd, TimerStart, TimerEnd, ChallengeSuccess,
                 ChallengeFail>
        value;
    bool operator==(const LiveTrigger&) const = default;
};
BRIVOL_PAYLOAD(LiveTrigger::Gift, gift)
BRIVOL_RECORD(LiveTrigger::Comment, Strict, user, text)
BRIVOL_RECORD(LiveTrigger::Likes, Strict, user, count, total)
BRIVOL_RECORD(LiveTrigger::Follow, Strict, user)
BRIVOL_RECORD(LiveTrigger::Share, Strict, user)
BRIVOL_RECORD(LiveTrigger::Join, Strict, user)
BRIVOL_RECORD(LiveTrigger::SuperFan, Strict, user)
BRIVOL_RECORD(LiveTrigger::GoalReached, Strict, goal, value)
BRIVOL_RECORD(LiveTrigger::GiftGoalReached, Strict, goal, value)
BRIVOL_RECORD(LiveTrigger::MetricGoalReached, Strict, metric, goal, value)
BRIVOL_RECORD(LiveTrigger::LiveStart, Strict)
BRIVOL_RECORD(LiveTrigger::LiveEnd, Strict)
BRIVOL_RECORD(LiveTrigger::TimerStart, Strict)
BRIVOL_RECORD(LiveTrigger::TimerEnd, Strict)
BRIVOL_RECORD(LiveTrigger::ChallengeSuccess, Strict, progress, goal)
BRIVOL_RECORD(LiveTrigger::ChallengeFail, Strict, progress, goal)
BRIVOL_ADJACENT(LiveTrigger, "type", "data", "gift", "comment", "likes", "follow", "share", "join",
                "super_fan", "goal_reached", "gift_goal_reached", "metric_goal_reached",
                "live_start", "live_end", "timer_start", "timer_end", "challenge_success",
                "challenge_fail")

// The three pause switches of the live.
struct LiveControls {
    bool actions_paused = false;
    bool tts_paused = false;
    bool alerts_paused = false;
    bool operator==(const LiveControls&) const = default;
};
BRIVOL_RECORD(LiveControls, Settings, actions_paused, tts_paused, alerts_paused)

Result<LiveTrigger> LiveTrigger_from_json(std::string_view text);
Result<LiveTrigger> LiveTrigger_from_content(const json::BufferedValue& value);
// Returns plain text and not a Result, so a caller has no error to check, unlike with the two
// readers above.
std::string LiveTrigger_to_json(const LiveTrigger& trigger);

}  // namespace brivol
