#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace brivol {

// An event as a page receives it: its name and its JSON payload, delivered as a string.
struct EmittedEvent {
    std::string event;
    std::string payload;
    bool operator==(const EmittedEvent&) const = default;
};

// Builds a state event's payload on the main loop when it is delivered; none when what it
// reads is gone.
using StateBuilder = std::function<std::optional<std::string>()>;

// The builder that writes the payload from `record` while it lives: the pending event never
// keeps it alive.
template <class T, class Write>
StateBuilder state_builder(std::weak_ptr<T> record, Write write) {
    return [record = std::move(record), write = std::move(write)]() -> std::optional<std::string> {
        if (const auto live = record.lock())
            return write(*live);
        return std::nullopt;
    };
}

// Sends an event to the pages. Any thread; never blocks.
using EmitEvent = std::function<void(std::string event, std::string payload)>;

// Sends a state event: a snapshot not yet delivered is replaced by the newer one, and its
// payload is built only when it is delivered. Any thread; never blocks.
using EmitState = std::function<void(std::string event, StateBuilder build)>;

}  // namespace brivol
