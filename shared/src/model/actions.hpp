#pragma once

#include "json/declare.hpp"
#include "model/live.hpp"
#include "model/trigger_kind.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brivol {

// Which gifts start a gift action; an unknown name reads as any.
enum class GiftMatch : std::uint8_t { Specific, MinDiamonds, Any };
BRIVOL_ENUM(GiftMatch, "specific", "min_diamonds", "any")
BRIVOL_RULES(GiftMatch, unknown_names_read_as(GiftMatch::Any))

// How a comment's text must relate to the trigger's text.
enum class TextMatch : std::uint8_t { Any, Contains, StartsWith, Exact };
BRIVOL_ENUM(TextMatch, "any", "contains", "starts_with", "exact")

// Whether every viewer qualifies, or only members of the trigger's groups.
enum class UserMatch : std::uint8_t { Anyone, Only };
BRIVOL_ENUM(UserMatch, "anyone", "only")

// Which live event starts an action, and which events of that kind qualify.
struct Trigger {
    TriggerKind kind = TriggerKind::Gift;
    GiftMatch gift = GiftMatch::Any;
    std::vector<std::int64_t> gift_ids;
    std::uint32_t min_diamonds = 1;
    bool once_per_combo = false;
    TextMatch comment = TextMatch::Contains;
    std::string text;
    UserMatch who = UserMatch::Anyone;
    std::vector<ViewerGroup> groups;
    std::vector<std::string> users;
    bool operator==(const Trigger&) const = default;
};
BRIVOL_RECORD(Trigger, Settings, kind, gift, gift_ids, min_diamonds, once_per_combo, comment, text,
              who, groups, users)

// What a timer step does to the streamer's timer.
enum class TimerOp : std::uint8_t { Add, Remove, Set, Reset };
BRIVOL_ENUM(TimerOp, "add", "remove", "set", "reset")

// What a counter step does to the streamer's counter.
enum class CounterOp : std::uint8_t { Add, Remove, Set };
BRIVOL_ENUM(CounterOp, "add", "remove", "set")

// The key combination of a key step.
struct KeyCombo {
    std::string code;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    std::string label;
    bool operator==(const KeyCombo&) const = default;
};
BRIVOL_RECORD(KeyCombo, Settings, code, ctrl, shift, alt, label)

struct WheelSlice;

// One thing an action does when it runs.
struct Step {
    struct Sound {
        std::string sound;
        std::uint8_t volume;
        bool wait;
        bool operator==(const Sound&) const = default;
    };
    struct Key {
        KeyCombo key;
        std::uint32_t hold_ms;
        std::uint32_t repeat;
        bool operator==(const Key&) const = default;
    };
    struct Webhook {
        std::string url;
        bool operator==(const Webhook&) const = default;
    };
    struct Delay {
        std::uint32_t ms;
        bool operator==(const Delay&) const = default;
    };
    struct Timer {
        TimerOp op;
        std::uint32_t seconds;
        bool operator==(const Timer&) const = default;
    };
    struct Counter {
        CounterOp op;
        std::int64_t amount;
        bool operator==(const Counter&) const = default;
    };
    struct Random {
        std::vector<Step> choices;
        bool operator==(const Random&) const = default;
    };
    struct RunAction {
        std::string action;
        bool operator==(const RunAction&) const = default;
    };
    struct Wheel {
        std::vector<WheelSlice> slices;
        bool operator==(const Wheel&) const;
    };
    struct Minecraft {
        std::string commands;
        bool operator==(const Minecraft&) const = default;
    };
    std::variant<Sound, Key, Webhook, Delay, Timer, Counter, Random, RunAction, Wheel, Minecraft>
        value;
    bool operator==(const Step&) const = default;
};

// One slice of a wheel step, as kept and written.
struct WheelSlice {
    std::string label;
    std::optional<Step> step;
    bool operator==(const WheelSlice&) const = default;
};

// A slice as it is read: a bare action id stands for a run_action step.
struct SliceData {
    std::string label;
    std::optional<Step> step;
    std::string action;
    bool operator==(const SliceData&) const = default;
};

// The slice that `data` stands for: its step, else a run_action step for a non-empty action.
WheelSlice to_wheel_slice(SliceData data);

inline bool Step::Wheel::operator==(const Wheel&) const = default;

BRIVOL_RECORD(Step::Sound, Strict, sound, volume, wait)
BRIVOL_RECORD(Step::Key, Strict, key, hold_ms, repeat)
BRIVOL_RECORD(Step::Webhook, Strict, url)
BRIVOL_RECORD(Step::Delay, Strict, ms)
BRIVOL_RECORD(Step::Timer, Strict, op, seconds)
BRIVOL_RECORD(Step::Counter, Strict, op, amount)
BRIVOL_RECORD(Step::Random, Strict, choices)
BRIVOL_RECORD(Step::RunAction, Strict, action)
BRIVOL_RECORD(Step::Wheel, Strict, slices)
BRIVOL_RECORD(Step::Minecraft, Strict, commands)
BRIVOL_TAGGED(Step, "type", "sound", "key", "webhook", "delay", "timer", "counter", "random",
              "run_action", "wheel", "minecraft")
BRIVOL_RECORD(WheelSlice, Strict, label, step)
BRIVOL_RULES(WheelSlice, read_as(to_wheel_slice))
BRIVOL_RECORD(SliceData, Settings, label, step, action)

// One of the streamer's automations: what starts it, what it does, how its runs are scheduled.
struct Action {
    std::string id;
    std::string name;
    bool enabled = true;
    Trigger trigger;
    std::vector<Step> steps;
    bool queued = false;
    std::uint32_t cooldown_secs = 0;
    std::string folder;
    bool operator==(const Action&) const = default;
};
BRIVOL_RECORD(Action, Settings, id, name, enabled, trigger, steps, queued, cooldown_secs, folder)

Result<Action> Action_from_json(std::string_view text);
Result<std::vector<Action>> actions_from_json(std::string_view text);

}  // namespace brivol
