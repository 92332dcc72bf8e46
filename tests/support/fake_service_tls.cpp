/*
 * Completes the TLS handshake before the WebSocket opening is read, then serves the connection
 * like a plain one; if TLS fails, the connection ends and no handshake is recorded.
 */
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "support/fake_service_serve.hpp"

namespace brivol::testing_support {

asio::awaitable<void> FakeService::State::serve_tls(asio::ip::tcp::socket socket) {
    auto ws = std::make_shared<Stream::Tls>(std::move(socket), *tls);
    auto [ec] = co_await ws->next_layer().async_handshake(  // g++ 12 rule 3
        asio::ssl::stream_base::server, asio::experimental::as_tuple(asio::use_awaitable));
    if (ec)
        co_return;
    if (co_await open_connection(ws))
        co_await read_tls_frames(ws);
}
}  // namespace brivol::testing_support
