#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "service/connection.hpp"
#include "service/frame_routes.hpp"
#include "service/outgoing.hpp"

namespace brivol {

// Runs one open connection: sends the queued requests as text frames and hands what the service
// sends to `routes` through `routing`, the routing thread (see FrameRoutes); ends once all of it
// is handled.
// True when the outgoing queue closed; false when the connection ended.
asio::awaitable<bool> run_service_session(ServiceSocket socket,
                                          std::shared_ptr<const FrameRoutes> routes,
                                          OutgoingReceiver& queue, asio::any_io_executor routing);

}  // namespace brivol
