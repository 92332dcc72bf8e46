#pragma once

// Which actions a live event starts, and the sample event of runs started without one. Pure
// functions; none fails.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/actions.hpp"

namespace brivol {

// True for the six kinds whose events carry a viewer: gift, comment, follow, share, join and
// super fan.
bool is_viewer(TriggerKind kind);

// The viewer of an event of a kind that carries one (likes included), else none.
const TriggerUser* event_viewer(const LiveTrigger& event);

// The trigger's groups when it names some; else [list] when it names users; else none. The
// span lives as long as the trigger.
std::span<const ViewerGroup> groups(const Trigger& trigger);

// A live event with what every trigger tests of it worked out once: the trigger kind it
// answers to, the comment's text trimmed and lower-cased. Borrows the event.
class PreparedEvent {
public:
    explicit PreparedEvent(const LiveTrigger& event);
    const LiveTrigger& event() const { return *event_; }
    // Only triggers of this kind can match it; none for likes, which no trigger matches.
    std::optional<TriggerKind> kind() const { return kind_; }
    std::string_view comment() const { return comment_; }  // empty for other kinds

private:
    const LiveTrigger* event_;
    std::optional<TriggerKind> kind_;
    std::string comment_;
};

// How many runs the event starts for an action with this trigger: 0 when it does not match,
// at most 100 (gifts), else 1. Allocates nothing for a trigger text of up to 256 bytes.
std::uint32_t trigger_matches(const Trigger& trigger, const PreparedEvent& event);
std::uint32_t trigger_matches(const Trigger& trigger, const LiveTrigger& event);
// The same, with the trigger's comment text as a comment is compared with it, worked out once
// by comment_key.
std::uint32_t trigger_matches(const Trigger& trigger, const PreparedEvent& event,
                              std::string_view comment_key);
// The trigger's text trimmed and lower-cased.
std::string comment_key(const Trigger& trigger);

// The event that stands for a real one when an action runs without a live event.
LiveTrigger sample_live_trigger(const Trigger& trigger);

// The sample viewer of those events.
TriggerUser sample_viewer();

}  // namespace brivol
