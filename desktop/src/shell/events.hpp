#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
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
class StateBuilder {
public:
    // Writes the payload in place of the text `payload` holds: a buffer that keeps its room from
    // one delivery to the next, so that a large state is not written into fresh memory each
    // time. False when there is nothing to write.
    using Write = std::function<bool(std::string& payload)>;

    StateBuilder() = default;
    explicit StateBuilder(Write write)
        : write_(write ? std::make_shared<const Write>(std::move(write)) : nullptr) {}

    explicit operator bool() const { return write_ != nullptr; }
    bool operator()(std::string& payload) const { return (*write_)(payload); }
    // The payload in a string of its own.
    std::optional<std::string> operator()() const {
        std::string payload;
        if (!(*write_)(payload))
            return std::nullopt;
        return payload;
    }

private:
    // Shared: a record that emits on every change hands out copies of one builder, and a copy
    // allocates nothing.
    std::shared_ptr<const Write> write_;
};

// The builder that writes the payload from `record` while it lives: the pending event never
// keeps it alive. `write` answers the payload, or writes it into the buffer it is given.
template <class T, class Write>
StateBuilder state_builder(std::weak_ptr<T> record, Write write) {
    return StateBuilder(
        [record = std::move(record), write = std::move(write)](std::string& payload) {
            const auto live = record.lock();
            if (!live)
                return false;
            if constexpr (std::is_invocable_v<Write&, T&, std::string&>)
                write(*live, payload);
            else
                payload = write(*live);
            return true;
        });
}

// Sends an event to the pages. Any thread; never blocks.
using EmitEvent = std::function<void(std::string event, std::string payload)>;

// Sends a state event: a snapshot not yet delivered is replaced by the newer one, and its
// payload is built only when it is delivered. Any thread; never blocks.
using EmitState = std::function<void(std::string event, StateBuilder build)>;

}  // namespace brivol
