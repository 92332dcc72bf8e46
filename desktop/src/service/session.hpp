#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "service/connection.hpp"
#include "service/frame_routes.hpp"
#include "service/outgoing.hpp"

namespace brivol {

// One text frame: decoded (a failure is the one diagnostic line and nothing else), then
// delivered through `routes`: relayed unchanged, then handed to the local parts.
void handle_service_frame(std::string_view text, const FrameRoutes& routes);

// Runs one open connection: sends the queued requests as text frames and handles what the
// service sends. True when the outgoing queue closed; false when the connection ended.
asio::awaitable<bool> run_service_session(ServiceSocket socket,
                                          std::shared_ptr<const FrameRoutes> routes,
                                          OutgoingReceiver& queue);

}  // namespace brivol
