#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "result.hpp"
#include "service/address.hpp"
#include "service/pace.hpp"

namespace boost::asio::ssl {
class context;
}

namespace brivol {

class WatchCell;

// An open WebSocket connection to the live service, over TCP or TLS.
class ServiceSocket {
public:
    // The WebSocket itself. Each kind is compiled in a unit of its own (service/websocket.cpp,
    // service/websocket_tls.cpp): the units that only pass a connection on compile neither.
    class Stream {
    public:
        virtual ~Stream() = default;
        virtual asio::awaitable<std::tuple<boost::system::error_code, std::string_view>> read() = 0;
        virtual bool got_text() const = 0;
        virtual asio::awaitable<boost::system::error_code> write_text(std::string_view text) = 0;
        virtual int native_handle() = 0;
    };

    explicit ServiceSocket(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

    // One message; one read in flight at a time. The text is the socket's until the next read.
    asio::awaitable<std::tuple<boost::system::error_code, std::string_view>> read() {
        return stream_->read();
    }
    // Whether the last message read was text.
    bool got_text() const { return stream_->got_text(); }
    // One text frame; one write in flight at a time.
    asio::awaitable<boost::system::error_code> write_text(std::string_view text) {
        return stream_->write_text(text);
    }
    // The descriptor of the TCP socket under the WebSocket.
    int native_handle() { return stream_->native_handle(); }

private:
    std::unique_ptr<Stream> stream_;
};

// How attempts are made. The defaults are the program's; tests give their own roots and limits.
struct ConnectOptions {
    // Roots that a "wss" server's certificate must chain to (Debian's public roots by default).
    std::shared_ptr<asio::ssl::context> tls;
    // Longest time one attempt (resolve, connect, TLS, handshake) may take.
    std::chrono::nanoseconds attempt_limit = std::chrono::seconds(20);
    // TCP keep-alive: idle time before probing, time between probes, probes before giving up.
    std::chrono::seconds keepalive_idle{20};
    std::chrono::seconds keepalive_interval{10};
    int keepalive_probes = 3;
    // The device identifier, asked at each attempt (absent: no "x-brivol-device" header).
    std::function<std::optional<std::string>()> device_id;
};

// The program's options: Debian's public roots, the machine's device identifier.
ConnectOptions default_connect_options();

// One connection attempt, to the host and port that `allowed_service_address` read. The error
// is one line: "URL error: URL scheme not supported" for an address the check refuses, "URL
// error: the host and port cannot be read" for one it allows that the dialler cannot read (no
// network traffic for either), else the client's text. In service/websocket.cpp.
asio::awaitable<Result<ServiceSocket>> open_service_socket(std::string address, std::string secret,
                                                           ConnectOptions options);

// What the connection task hands each open connection to, and what it reports.
struct ConnectionHooks {
    // Emits an event to the interface; failures are the emitter's business.
    std::function<void(std::string event, std::string payload)> emit;
    // Discards every request waiting in the outgoing queue.
    std::function<void()> drain_queue;
    // Runs the session until it ends: true when the outgoing queue closed.
    std::function<asio::awaitable<bool>(ServiceSocket)> run_session;
};

// The connection task's inputs: the address is read once by the task (service_url() by default).
struct ConnectionTask {
    std::optional<std::string> address;
    std::string secret;
    ConnectOptions options;
    TaskPace pace;
    std::shared_ptr<WatchCell> inputs;
    std::shared_ptr<std::atomic<bool>> connected;
    ConnectionHooks hooks;
};

// The wait after a wait of `delay` when attempts keep failing: doubled, at most 5 s.
std::chrono::nanoseconds next_backoff(std::chrono::nanoseconds delay);

// The task body: connects, runs sessions, reconnects with back-off; ends when a session
// reports the outgoing queue closed.
asio::awaitable<void> run_service_connection(ConnectionTask task);

// Starts the task on `executor`, which must run one handler at a time (a strand, or a context
// of one thread), and returns at once.
void spawn_service_connection(asio::any_io_executor executor, ConnectionTask task);

}  // namespace brivol
