/*
 * Formats the timer's remaining time and resolves what a moderator may do. Rights come from a
 * preset or from a stored record, in which some may be left empty; the `may_` methods settle an
 * empty one by asking the right it follows, in a chain that ends at `battle_start` or
 * `battle_end`.
 */
#include "model/widgets_games.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(TimerDesign, TimerSettings, TimerStatus, PollSettings, PollPhase, PollStatus,
               ChallengeMetric, ChallengeSettings, ChallengePhase, ChallengeStatus, BattleCount,
               BattleTeam, BattleSettings, BattlePhase, BattleStatus, StreakStatus, ActionAccess,
               ModeratorAccess)

std::string timer::format_time(std::uint64_t remaining_ms) {
    // Rounds up, so 1 ms still shows "0:01" and zero appears only when nothing is left. Testing
    // the remainder avoids adding 999, which could wrap near the maximum.
    const std::uint64_t secs = remaining_ms / 1000 + (remaining_ms % 1000 != 0 ? 1 : 0);
    auto two = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    const std::uint64_t hours = secs / 3600;
    const std::uint64_t minutes = secs % 3600 / 60;
    if (hours == 0)
        return std::to_string(minutes) + ":" + two(secs % 60);
    return std::to_string(hours) + ":" + two(minutes) + ":" + two(secs % 60);
}

ModeratorAccess ModeratorAccess::preset(AccessPreset which) {
    ModeratorAccess a;
    const bool all = which == AccessPreset::Everything;
    const bool moderation = all || which == AccessPreset::ModerationOnly;
    // These rights survive in ModerationOnly; the groups below need Everything. The optional ones
    // get explicit values, so none of them follows another right after a preset.
    a.pause_tts = a.skip_speech = a.pause_actions = a.clear_queue = moderation;
    a.pause_alerts = a.activity = moderation;
    a.counter_step = a.counter_set = a.timer_add = a.timer_change = all;
    a.battle_start = a.battle_end = a.top = all;
    a.actions = all ? ActionAccess::All : ActionAccess::None;
    a.challenge_start = a.challenge_cancel = a.battle_setup = all;
    a.challenge_setup = a.poll_run = a.poll_setup = all;
    return a;
}

ModeratorAccess ModeratorAccess::with_preset(AccessPreset which) const {
    ModeratorAccess a = preset(which);
    a.enabled = enabled;
    a.action_ids = action_ids;
    return a;
}

bool ModeratorAccess::may_set_up_battle() const {
    return battle_setup.value_or(battle_start);
}

bool ModeratorAccess::may_start_challenge() const {
    return challenge_start.value_or(battle_start);
}

bool ModeratorAccess::may_cancel_challenge() const {
    return challenge_cancel.value_or(battle_end);
}

// An explicit false wins here; only an empty value falls through, to `challenge_start` and then
// `battle_start`.
bool ModeratorAccess::may_run_poll() const {
    return poll_run.value_or(may_start_challenge());
}

bool ModeratorAccess::may_set_up_challenge() const {
    return challenge_setup.value_or(may_start_challenge());
}

bool ModeratorAccess::may_set_up_poll() const {
    return poll_setup.value_or(may_run_poll());
}

ModeratorAccess ModeratorAccess::pin_followers() const {
    ModeratorAccess a = *this;
    // Each value is resolved from the untouched `this`, not from `a`, so the order of these lines
    // does not matter.
    a.battle_setup = may_set_up_battle();
    a.challenge_start = may_start_challenge();
    a.challenge_cancel = may_cancel_challenge();
    a.poll_run = may_run_poll();
    a.challenge_setup = may_set_up_challenge();
    a.poll_setup = may_set_up_poll();
    return a;
}

}  // namespace brivol
