#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "model/server_message.hpp"
#include "service/connection.hpp"
#include "service/watcher.hpp"

namespace brivol {

class TikTokAccount;

// Where a session sends what the service says: the interface, then the four local parts.
struct SessionRoutes {
    std::function<void(std::string event, std::string payload)> emit;
    // Step A, the actions engine.
    std::function<void(const ServerMessage&)> actions;
    // Step B, the speech service (skipped by the callee when it is not registered).
    std::function<void(const ServerMessage&)> speech;
    // Step C's record, looked up anew for every message; null skips the step.
    std::function<std::shared_ptr<TikTokAccount>()> account;
    // Step D.
    std::shared_ptr<WatchCell> inputs;
};

// One text frame: decoded (a failure is the one diagnostic line and nothing else), relayed
// unchanged as "server", then routed through steps A to D in order.
void handle_service_frame(std::string_view text, const SessionRoutes& routes);

// Steps C and D of one decoded message.
void route_to_account(const ServerMessage& message, TikTokAccount* account,
                      const std::function<void(std::string, std::string)>& emit);
void route_to_watch_inputs(const ServerMessage& message, WatchCell& inputs);

// Runs one open connection: sends the queued requests as text frames and handles what the
// service sends. True when the outgoing queue closed; false when the connection ended.
asio::awaitable<bool> run_service_session(ServiceSocket socket, SessionRoutes routes,
                                          OutgoingReceiver& queue);

}  // namespace brivol
