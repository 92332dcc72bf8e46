#pragma once

// The fake live service's inside, shared by its units: each kind of connection (plain, TLS) is
// compiled in a unit of its own, as one unit holding both took over 3 GB to compile.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "support/fake_service_streams.hpp"

namespace brivol::testing_support {

struct FakeService::State {
    using Visit = std::function<asio::awaitable<void>(Stream&)>;

    State() : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {}

    asio::awaitable<void> accept_loop();
    // One connection from its opening handshake to its end.
    asio::awaitable<void> serve_plain(asio::ip::tcp::socket socket);
    asio::awaitable<void> serve_tls(asio::ip::tcp::socket socket);
    // The opening handshake answered as told: true when the connection stays open.
    template <class Ws>
    asio::awaitable<bool> open_connection(std::shared_ptr<Ws> ws);
    // The open connection's frames recorded until it ends.
    template <class Ws>
    asio::awaitable<void> read_frames(std::shared_ptr<Ws> ws);
    asio::awaitable<void> read_tls_frames(std::shared_ptr<Stream::Tls> ws);

    enum class Sending { Text, Binary, Ping, Close };
    // Writes `bytes` as a text or binary frame, or sends a ping or the closing handshake.
    static asio::awaitable<void> send_on(Stream::Plain& ws, Sending what, std::string bytes);
    static asio::awaitable<void> send_on(Stream::Tls& ws, Sending what, std::string bytes);
    template <class Ws>
    static asio::awaitable<void> send(Ws& ws, Sending what, std::string bytes);
    // On the service's thread, to the connection open now; false when none is.
    static bool send_now(FakeService& service, Sending what, std::string bytes = {});

    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
    std::optional<asio::ssl::context> tls;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Answer> answers;
    std::vector<std::string> handshakes;
    std::vector<std::string> frames;
    int open = 0;
    std::function<asio::awaitable<void>(Visit)> current;
    const void* current_stream = nullptr;       // whose `current` it is
    std::vector<std::shared_ptr<void>> silent;  // held open, never answered
};

}  // namespace brivol::testing_support
