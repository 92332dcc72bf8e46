/*
 * Declares the records behind the timer, poll, challenge, battle and streak widgets, and the
 * rights of a moderator. Timer, poll, challenge and battle each split into a settings record,
 * which holds the look and the rules, and a status record, which holds the state of one run.
 * Settings give durations in seconds while statuses count in milliseconds, so a value passing from
 * one to the other has to be converted. The rights record stands apart: some of its fields may be
 * empty and are then resolved through its methods, not read directly.
 */
#pragma once

#include "json/declare.hpp"
#include "model/designs_enums.hpp"
#include "model/widgets_style.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivol {

// Look of the timer.
enum class TimerDesign : std::uint8_t { Digits, Ring, Bar, Pill };
// The names stand in the order of the enumerators, here and for the enums below, so a new value
// has to go to the same place in both lists.
BRIVOL_ENUM(TimerDesign, "digits", "ring", "bar", "pill")

// The timer widget's look.
struct TimerSettings {
    TimerDesign design = TimerDesign::Digits;
    std::string label = "Temps restant";
    bool show_label = true;
    bool show_icon = true;
    OverlayFont font = OverlayFont::Poppins;
    FontWeight weight = FontWeight::Black;
    bool uppercase = false;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FF3B6B";
    bool outline = true;
    std::string outline_color = "#000000";
    bool shadow = true;
    bool background = false;
    std::string background_color = "#000000";
    std::uint8_t background_opacity = 60;
    std::uint32_t radius = 24;
    // In seconds, unlike `TimerStatus::remaining_ms`: the default of 10 corresponds to 10000
    // there.
    std::uint32_t warn_seconds = 10;
    std::string warn_color = "#FF4D4D";
    bool show_changes = true;
    Finish finish = Finish::Flat;
    bool operator==(const TimerSettings&) const = default;
};
// The macro knows only the members named here, so a field added to the struct has to be added to
// this list as well.
BRIVOL_RECORD(TimerSettings, Settings, design, label, show_label, show_icon, font, weight,
              uppercase, text_color, accent_color, outline, outline_color, shadow, background,
              background_color, background_opacity, radius, warn_seconds, warn_color, show_changes,
              finish)

// The timer's run.
struct TimerStatus {
    // Milliseconds, the unit `timer::format_time` takes: 245000 reads "4:05".
    std::uint64_t remaining_ms = 0;
    // Zero in a default record, so a share of the time left cannot be computed by dividing without
    // a check first.
    std::uint64_t total_ms = 0;
    bool operator==(const TimerStatus&) const = default;
};
BRIVOL_RECORD(TimerStatus, Settings, remaining_ms, total_ms)

namespace timer {
// A remaining time as "4:05" or "1:02:03", a started second counting whole.
std::string format_time(std::uint64_t remaining_ms);
}  // namespace timer

// The poll's question, options, duration and look.
struct PollSettings {
    std::string question = "On joue à quoi ensuite ?";
    std::vector<std::string> options = texts({"Minecraft", "Fortnite", "GTA"});
    // In seconds; a run of the default length is 60000 in the milliseconds of `PollStatus`.
    std::uint32_t duration_secs = 60;
    OverlayFont font = OverlayFont::Poppins;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FF3B6B";
    std::string background_color = "#0B0B10";
    std::uint8_t background_opacity = 80;
    Finish finish = Finish::Flat;
    bool operator==(const PollSettings&) const = default;
};
BRIVOL_RECORD(PollSettings, Settings, question, options, duration_secs, font, text_color,
              accent_color, background_color, background_opacity, finish)

// The phase of a poll's run.
enum class PollPhase : std::uint8_t { Idle, Running, Result };
BRIVOL_ENUM(PollPhase, "idle", "running", "result")

// A poll's run.
struct PollStatus {
    std::uint64_t id = 0;
    PollPhase phase = PollPhase::Idle;
    std::uint64_t remaining_ms = 0;
    std::uint64_t total_ms = 0;
    // The run has its own list of texts, separate from `PollSettings::options`, so changing the
    // settings does not by itself change this one.
    std::vector<std::string> options;
    // A vector of its own: the type does not force it to be as long as `options`, so code that
    // walks both by index has to check both sizes.
    std::vector<std::uint64_t> votes;
    bool operator==(const PollStatus&) const = default;
};
BRIVOL_RECORD(PollStatus, Settings, id, phase, remaining_ms, total_ms, options, votes)

// What a challenge counts.
enum class ChallengeMetric : std::uint8_t { Coins, Gifts, Likes, Follows, Shares };
BRIVOL_ENUM(ChallengeMetric, "coins", "gifts", "likes", "follows", "shares")

// The challenge: what is counted, the goal, the reward and the look.
struct ChallengeSettings {
    std::string title = "Défi !";
    ChallengeMetric metric = ChallengeMetric::Coins;
    std::uint64_t goal = 100;
    // Gift ids are signed 64-bit here, as in `BattleTeam::gifts` and `BestGift::gift_id`, so they
    // compare without conversion.
    std::vector<std::int64_t> gifts = {5655};
    std::uint32_t duration_secs = 120;
    std::string reward = "Coffre de 20 pièces";
    std::string success_text = "Défi réussi !";
    std::string fail_text = "Raté… la prochaine fois !";
    OverlayFont font = OverlayFont::Poppins;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FBBF24";
    std::string background_color = "#0B0B10";
    std::uint8_t background_opacity = 80;
    Finish finish = Finish::Flat;
    bool operator==(const ChallengeSettings&) const = default;
};
BRIVOL_RECORD(ChallengeSettings, Settings, title, metric, goal, gifts, duration_secs, reward,
              success_text, fail_text, font, text_color, accent_color, background_color,
              background_opacity, finish)

// The phase of a challenge's run.
enum class ChallengePhase : std::uint8_t { Idle, Running, Success, Failed };
BRIVOL_ENUM(ChallengePhase, "idle", "running", "success", "failed")

// A challenge's run.
struct ChallengeStatus {
    std::uint64_t id = 0;
    ChallengePhase phase = ChallengePhase::Idle;
    std::uint64_t remaining_ms = 0;
    std::uint64_t total_ms = 0;
    // Unsigned, so subtracting it from `goal` wraps once the progress is past the goal; compare
    // the two before computing what is missing.
    std::uint64_t progress = 0;
    // Carried next to `progress`, so the two can be compared without the settings. It starts at 0,
    // unlike the 100 in `ChallengeSettings`, so it cannot be used as a divisor unchecked.
    std::uint64_t goal = 0;
    bool operator==(const ChallengeStatus&) const = default;
};
BRIVOL_RECORD(ChallengeStatus, Settings, id, phase, remaining_ms, total_ms, progress, goal)

// What a battle counts.
enum class BattleCount : std::uint8_t { Coins, Gifts };
BRIVOL_ENUM(BattleCount, "coins", "gifts")

// One team of a battle.
struct BattleTeam {
    // These defaults serve a team built on its own; the two teams of a default `BattleSettings`
    // bring their own name, colour and gifts.
    std::string name = "Équipe";
    std::string color = "#FF3B6B";
    std::vector<std::int64_t> gifts;
    bool operator==(const BattleTeam&) const = default;
};
BRIVOL_RECORD(BattleTeam, Settings, name, color, gifts)

// The battle between two teams.
struct BattleSettings {
    std::string title = "Battle !";
    // Each team is filled by position as name, colour, gifts. Name and colour are both strings, so
    // swapping those members in `BattleTeam` would still compile and mix them up here.
    std::array<BattleTeam, 2> teams = {BattleTeam{"Rouges", "#FF3B6B", {5655}},
                                       BattleTeam{"Bleus", "#3B82F6", {5269}}};
    std::uint32_t duration_secs = 180;
    BattleCount count = BattleCount::Coins;
    OverlayFont font = OverlayFont::Poppins;
    std::string text_color = "#FFFFFF";
    std::string background_color = "#0B0B10";
    std::uint8_t background_opacity = 80;
    Finish finish = Finish::Flat;
    bool operator==(const BattleSettings&) const = default;
};
BRIVOL_RECORD(BattleSettings, Settings, title, teams, duration_secs, count, font, text_color,
              background_color, background_opacity, finish)

// The phase of a team battle.
enum class BattlePhase : std::uint8_t { Idle, Running, Result };
BRIVOL_ENUM(BattlePhase, "idle", "running", "result")

// A battle's run.
struct BattleStatus {
    std::uint64_t id = 0;
    BattlePhase phase = BattlePhase::Idle;
    std::uint64_t remaining_ms = 0;
    std::uint64_t total_ms = 0;
    // Has the same fixed size of two as `BattleSettings::teams`. The braces matter: without them
    // the numbers of a default record would be indeterminate instead of 0.
    std::array<std::uint64_t, 2> scores{};
    bool operator==(const BattleStatus&) const = default;
};
BRIVOL_RECORD(BattleStatus, Settings, id, phase, remaining_ms, total_ms, scores)

// The weekly live streak.
struct StreakStatus {
    std::uint8_t weekly_lives = 0;
    std::uint32_t current = 0;
    std::uint32_t best = 0;
    std::uint32_t this_week = 0;
    // An 8-bit integer is normally a character type, so a text stream prints it as a character
    // unless it is converted to a wider integer first.
    std::uint8_t days_left = 0;
    bool week_done = false;
    bool joker_ready = false;
    bool joker_used_last_week = false;
    std::int64_t week_start = 0;
    bool operator==(const StreakStatus&) const = default;
};
BRIVOL_RECORD(StreakStatus, Settings, weekly_lives, current, best, this_week, days_left, week_done,
              joker_ready, joker_used_last_week, week_start)

// Which actions a moderator may launch.
enum class ActionAccess : std::uint8_t { None, All, Some };
BRIVOL_ENUM(ActionAccess, "none", "all", "some")

// The three sets of rights the remote page offers.
enum class AccessPreset : std::uint8_t { Everything, ModerationOnly, Nothing };

// The rights of the moderator link. The six optional rights follow another right when none.
struct ModeratorAccess {
    // No preset turns this off: even `Nothing` leaves it true and only removes the rights.
    bool enabled = true;
    bool pause_tts = true;
    bool skip_speech = true;
    bool pause_actions = true;
    bool clear_queue = true;
    // The presets choose between `All` and `None`; `Some` has to be set separately.
    ActionAccess actions = ActionAccess::All;
    // `preset` leaves this empty, and `with_preset` puts the current list back, so switching
    // presets does not lose the selection.
    std::vector<std::string> action_ids;
    bool pause_alerts = true;
    bool counter_step = true;
    bool counter_set = true;
    bool timer_add = true;
    bool timer_change = true;
    // The root of most optional rights. `battle_setup` and `challenge_start` follow it directly;
    // `poll_run` and `challenge_setup` follow through `challenge_start`, and `poll_setup` through
    // `poll_run`. With all of them empty, turning this off turns off those five too.
    bool battle_start = true;
    // Only `challenge_cancel` follows this one, so starting and cancelling a challenge can be
    // granted separately even when both optional rights are empty.
    bool battle_end = true;
    // Empty and false differ: empty follows `battle_start`, while false refuses even when that
    // right is granted. Ask the `may_` methods instead of testing the field.
    std::optional<bool> challenge_start;
    std::optional<bool> challenge_cancel;
    std::optional<bool> battle_setup;
    std::optional<bool> challenge_setup;
    std::optional<bool> poll_run;
    std::optional<bool> poll_setup;
    bool top = true;
    bool activity = true;
    // This field and the three after it play no part in the `may_` methods, and presets leave them
    // empty. `pin_followers` copies them along, while `with_preset` drops them.
    std::optional<bool> pauses;
    std::optional<bool> counter;
    std::optional<bool> timer;
    std::optional<bool> battle;

    // The rights of a remote-page preset; `Everything` is also a snapshot's rights when absent.
    static ModeratorAccess preset(AccessPreset which);
    // The preset's rights, keeping this record's `enabled` and `action_ids`.
    ModeratorAccess with_preset(AccessPreset which) const;
    bool may_set_up_battle() const;
    bool may_start_challenge() const;
    bool may_cancel_challenge() const;
    bool may_run_poll() const;
    bool may_set_up_challenge() const;
    bool may_set_up_poll() const;
    // The six optional rights replaced by their effective values.
    ModeratorAccess pin_followers() const;
    // Compares the stored fields, not the effective rights: an empty `battle_setup` differs from
    // an explicit true even when `battle_start` is true, so a record may be unequal to its own
    // pinned copy.
    bool operator==(const ModeratorAccess&) const = default;
};
BRIVOL_RECORD(ModeratorAccess, Settings, enabled, pause_tts, skip_speech, pause_actions,
              clear_queue, actions, action_ids, pause_alerts, counter_step, counter_set, timer_add,
              timer_change, battle_start, battle_end, challenge_start, challenge_cancel,
              battle_setup, challenge_setup, poll_run, poll_setup, top, activity, pauses, counter,
              timer, battle)
BRIVOL_RULES(ModeratorAccess, never_written(&ModeratorAccess::pauses),
             never_written(&ModeratorAccess::counter), never_written(&ModeratorAccess::timer),
             never_written(&ModeratorAccess::battle))

}  // namespace brivol
