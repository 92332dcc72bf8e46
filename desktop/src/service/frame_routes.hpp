#pragma once

#include <boost/mp11/algorithm.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/server_message.hpp"

namespace brivol {

// Where each decoded message from the live service goes: its text to the relay, then to the
// handlers added for its kind, in the order they were added. Built once, before the connection
// starts; the service knows nothing of what the handlers reach. A connection's frames reach them
// one at a time, in arrival order, on the routing thread, or inline on the thread that read the
// frame when the read waited for the network and nothing is left to route.
class FrameRoutes {
public:
    using Relay = std::function<void(std::string_view text)>;

    // Receives every decoded message's text, unchanged, before any handler runs.
    void relay_to(Relay relay) { relay_ = std::move(relay); }

    // Adds `handler` (callable with `const Kind&`) after those already added for `Kind`.
    template <class Kind, class Handler>
    void on(Handler handler) {
        static_assert(kind_index<Kind> < std::variant_size_v<Kinds>, "not a kind of ServerMessage");
        handlers_[kind_index<Kind>].push_back(
            [handler = std::move(handler)](const ServerMessage& message) {
                handler(*std::get_if<Kind>(&message.value));
            });
    }

    // The relay, then the message's handlers, one after the other on the calling thread.
    void deliver(std::string_view text, const ServerMessage& message) const;
    // The message's handlers alone.
    void dispatch(const ServerMessage& message) const;

private:
    using Kinds = decltype(ServerMessage::value);
    template <class Kind>
    static constexpr std::size_t kind_index = boost::mp11::mp_find<Kinds, Kind>::value;

    Relay relay_;
    std::array<std::vector<std::function<void(const ServerMessage&)>>, std::variant_size_v<Kinds>>
        handlers_;
};

// One text frame: decoded (a failure is the one diagnostic line and nothing else), then
// delivered through `routes`: relayed unchanged, then handed to the local parts.
void handle_service_frame(std::string_view text, const FrameRoutes& routes);

}  // namespace brivol
