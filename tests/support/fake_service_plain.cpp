/*
 * Serves a plain connection by wrapping the socket in a WebSocket stream and, once its opening is
 * accepted, recording frames until it ends; sends go through the shared `send`.
 */
#include <boost/beast/websocket.hpp>

#include "support/fake_service_serve.hpp"

namespace brivol::testing_support {

asio::awaitable<void> FakeService::State::serve_plain(asio::ip::tcp::socket socket) {
    auto ws = std::make_shared<Stream::Plain>(std::move(socket));
    if (co_await open_connection(ws))
        co_await read_frames(ws);
}

asio::awaitable<void> FakeService::State::send_on(Stream::Plain& ws, Sending what,
                                                  std::string bytes) {
    co_await send(ws, what, std::move(bytes));
}

}  // namespace brivol::testing_support
