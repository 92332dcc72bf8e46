#include "service/frame_routes.hpp"

#include <cstdio>
#include <string>

#include "text.hpp"

namespace brivol {

void handle_service_frame(std::string_view text, const FrameRoutes& routes) {
    auto message = ServerMessage_from_json(text);
    if (!message) {
        const std::string line =
            "invalid message from the server: " + one_line(message.error().message) + "\n";
        std::fputs(line.c_str(), stderr);
        return;
    }
    routes.deliver(text, *message);
}

void FrameRoutes::deliver(std::string_view text, const ServerMessage& message) const {
    if (relay_)
        relay_(text);
    dispatch(message);
}

void FrameRoutes::dispatch(const ServerMessage& message) const {
    for (const auto& handler : handlers_[message.value.index()]) handler(message);
}

}  // namespace brivol
