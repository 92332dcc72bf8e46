#pragma once

// The WebSocket under a ServiceSocket, for the units that open one: the plain kind in
// websocket.cpp, the TLS kind in websocket_tls.cpp, so that no one compile holds both.

#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "result.hpp"
#include "service/address.hpp"
#include "service/connection.hpp"

namespace brivol::detail {

namespace beast = boost::beast;
using Endpoints = asio::ip::tcp::resolver::results_type;
inline constexpr auto use_result = asio::experimental::as_tuple(asio::use_awaitable);

// The attempt's errors, one line each.
Error timed_out(std::chrono::nanoseconds limit);
Error io_error(const boost::system::error_code& ec);

// Connects the TCP stream and sets its options; the stream's expiry bounds the connect.
asio::awaitable<Result<void>> connect_tcp(beast::tcp_stream& tcp, const Endpoints& endpoints,
                                          const ConnectOptions& options);

// The handshake headers in the order the service expects, then the credentials.
struct HandshakeHeaders {
    std::string authorization;
    std::optional<std::string> device;
    void operator()(beast::websocket::request_type& req) const;
};

bool is_hex(std::string_view text);

// The opening handshake on a connected stream; the TCP stream's expiry bounds it.
template <class Ws>
asio::awaitable<Result<void>> upgrade(Ws& ws, const ServiceAddress& address,
                                      const std::string& secret, const ConnectOptions& options) {
    namespace websocket = beast::websocket;
    constexpr std::size_t max_message = 64ull * 1024 * 1024;
    if (!is_hex(secret))
        throw std::logic_error("a hex secret is a valid header value");
    auto device = options.device_id ? options.device_id() : std::nullopt;
    if (device && !is_hex(*device))
        throw std::logic_error("a hex hash is a valid header value");
    ws.set_option(websocket::stream_base::decorator(HandshakeHeaders{"Bearer " + secret, device}));
    ws.read_message_max(max_message);
    ws.auto_fragment(false);
    websocket::response_type response;
    auto [ec] =  // g++ 12 rule 3
        co_await ws.async_handshake(response, address.authority, address.target, use_result);
    if (ec == beast::error::timeout)
        co_return timed_out(options.attempt_limit);
    if (ec && response.result_int() != 0 && response.result_int() != 101) {
        co_return Error{"HTTP error: " + std::to_string(response.result_int()) + " " +
                        std::string(response.reason())};
    }
    if (ec)
        co_return Error{"WebSocket protocol error: " + ec.message()};
    beast::get_lowest_layer(ws).expires_never();
    co_return Result<void>{};
}

// A ServiceSocket's stream over the WebSocket `Ws`.
template <class Ws>
class WebSocketStream final : public ServiceSocket::Stream {
public:
    template <class... Args>
    explicit WebSocketStream(Args&&... args) : ws(std::forward<Args>(args)...) {}

    asio::awaitable<std::tuple<boost::system::error_code, std::string_view>> read() override;
    bool got_text() const override;
    asio::awaitable<boost::system::error_code> write_text(std::string_view text) override;
    int native_handle() override;

    Ws ws;

private:
    beast::flat_buffer buffer_;  // the last message read
};

template <class Ws>
asio::awaitable<std::tuple<boost::system::error_code, std::string_view>>
WebSocketStream<Ws>::read() {
    buffer_.clear();
    auto [ec, size] = co_await ws.async_read(buffer_, use_result);  // g++ 12 rule 3
    co_return std::tuple(ec,
                         std::string_view(static_cast<const char*>(buffer_.data().data()), size));
}

template <class Ws>
bool WebSocketStream<Ws>::got_text() const {
    return ws.got_text();
}

template <class Ws>
asio::awaitable<boost::system::error_code> WebSocketStream<Ws>::write_text(std::string_view text) {
    ws.text(true);
    auto [ec, size] =  // g++ 12 rule 3
        co_await ws.async_write(asio::buffer(text.data(), text.size()), use_result);
    (void)size;
    co_return ec;
}

template <class Ws>
int WebSocketStream<Ws>::native_handle() {
    return beast::get_lowest_layer(ws).socket().native_handle();
}

using PlainWebSocket = beast::websocket::stream<beast::tcp_stream>;

// The TLS attempt on what `open_service_socket` resolved, to end by `deadline`.
asio::awaitable<Result<ServiceSocket>> open_tls_websocket(
    const ServiceAddress& address, const Endpoints& endpoints, const std::string& secret,
    const ConnectOptions& options, std::chrono::steady_clock::time_point deadline);

}  // namespace brivol::detail
