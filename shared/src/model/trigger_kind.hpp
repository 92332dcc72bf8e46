/*
 * Defines the live events that can start an action and the JSON name of each. An alias lets the
 * name "likes" stand for GoalReached as well.
 */
#pragma once

#include <cstdint>

#include "json/declare.hpp"

namespace brivol {

// The kind of live event that starts an action.
enum class TriggerKind : std::uint8_t {
    Gift,
    Comment,
    Follow,
    Share,
    Join,
    SuperFan,
    GoalReached,
    GiftGoalReached,
    CoinGoalReached,
    FollowGoalReached,
    ShareGoalReached,
    LiveStart,
    LiveEnd,
    TimerStart,
    TimerEnd,
    ChallengeSuccess,
    ChallengeFail,
};
// The names follow the order of the enumerators, so a new enumerator needs its name at the same
// position in this list.
BRIVOL_ENUM(TriggerKind, "gift", "comment", "follow", "share", "join", "super_fan", "goal_reached",
            "gift_goal_reached", "coin_goal_reached", "follow_goal_reached", "share_goal_reached",
            "live_start", "live_end", "timer_start", "timer_end", "challenge_success",
            "challenge_fail")
BRIVOL_ENUM_ALIASES(TriggerKind, {"likes", TriggerKind::GoalReached})

}  // namespace brivol
