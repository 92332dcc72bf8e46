/*
 * Holds one WebSocket to the service: each turn of the loop makes one attempt, hands an open
 * socket to the session hook, then sleeps before the next. The atomic flag, the interface and the
 * watcher's inputs are told of the link around each session. The loop ends only when a session
 * reports the outgoing queue closed.
 */
#include "service/connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>

#include "async/runtime.hpp"
#include "identity.hpp"
#include "service/watch_inputs.hpp"
#include "text.hpp"

namespace brivol {
namespace {

using boost::system::error_code;

constexpr std::string_view disconnected_status =
    R"({"type":"status","data":{"state":"disconnected"}})";

// Where Debian keeps the public roots of the ca-certificates package.
constexpr const char* public_roots = "/etc/ssl/certs/ca-certificates.crt";

}  // namespace

asio::awaitable<void> pause(const TaskPace& pace, std::string_view what,
                            std::chrono::nanoseconds wait) {
    pace.note(what, wait);
    asio::steady_timer timer(co_await asio::this_coro::executor, pace.real(wait));
    co_await timer.async_wait(asio::use_awaitable);
}

ConnectOptions default_connect_options() {
    ConnectOptions options;
    options.tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code ec;
    options.tls->load_verify_file(public_roots, ec);  // no roots: every wss attempt fails
    options.device_id = [] { return compute_device_id(); };
    return options;
}

std::chrono::nanoseconds next_backoff(std::chrono::nanoseconds delay) {
    // From 1 s the waits run 1, 2, 4, 5, 5 s: 4 s doubled is 8 s, over the cap.
    const auto doubled = delay * 2;
    return doubled <= std::chrono::seconds(5) ? doubled
                                              : std::chrono::nanoseconds(std::chrono::seconds(5));
}

asio::awaitable<void> run_service_connection(ConnectionTask task) {
    const std::string address = task.address ? *task.address : service_url();
    std::chrono::nanoseconds delay = std::chrono::seconds(1);
    // Keeps stderr to one line per outage: set at the first failed attempt, cleared once a socket
    // opens.
    bool outage_reported = false;
    for (;;) {
        auto socket = co_await open_service_socket(address, task.secret, task.options);
        if (!socket) {
            if (!outage_reported) {
                const std::string line = "cannot reach the Brivol server at " +
                                         printable_url(address) + ": " +
                                         one_line(socket.error().message) + "\n";
                std::fputs(line.c_str(), stderr);
                outage_reported = true;
            }
        } else {
            delay = std::chrono::seconds(1);
            outage_reported = false;
            // Requests left from the old link go before the flag rises. Draining after the store
            // could discard a request that a sender had just been told was accepted.
            task.hooks.drain_queue();
            task.connected->store(true);
            task.hooks.emit("server-connection", "true");
            task.inputs->update([](WatchInputs& v) { v.service_connected = true; });
            const bool closed = co_await task.hooks.run_session(std::move(*socket));
            task.connected->store(false);
            task.hooks.emit("server-connection", "false");
            // The status belonged to the lost session, so it is reset with the link flag in one
            // update: the watcher cannot see one without the other.
            task.inputs->update([](WatchInputs& v) {
                v.service_connected = false;
                v.live_status = LiveStatus{};
            });
            task.hooks.emit("server", std::string(disconnected_status));
            if (closed)
                co_return;
        }
        // An ended session waits here too: 1 s, since opening reset the delay, then 2 s if the
        // next attempt fails.
        co_await pause(task.pace, "reconnect", delay);
        delay = next_backoff(delay);
    }
}

void spawn_service_connection(asio::any_io_executor executor, ConnectionTask task) {
    asio::co_spawn(executor, run_service_connection(std::move(task)),
                   log_failure("service connection"));
}

}  // namespace brivol
