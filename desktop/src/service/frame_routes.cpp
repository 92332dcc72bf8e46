#include "service/frame_routes.hpp"

namespace brivol {

void FrameRoutes::deliver(std::string_view text, const ServerMessage& message) const {
    if (relay_)
        relay_(text);
    dispatch(message);
}

void FrameRoutes::dispatch(const ServerMessage& message) const {
    for (const auto& handler : handlers_[message.value.index()]) handler(message);
}

}  // namespace brivol
