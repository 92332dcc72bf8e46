#pragma once

// The fake live service's WebSocket streams, for the code that writes to them itself.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <variant>

#include "support/fake_service.hpp"

namespace brivol::testing_support {

struct FakeService::Stream {
    using Plain = boost::beast::websocket::stream<boost::beast::tcp_stream>;
    using Tls = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
    std::variant<Plain*, Tls*> ws;
};

// `service.on_stream` with `f(ws)`, `ws` the WebSocket stream itself, plain or TLS: `f` takes
// either.
template <class F>
bool on_connection(FakeService& service, F f) {
    return service.on_stream([f](FakeService::Stream& stream) {
        return std::visit([&](auto* ws) -> asio::awaitable<void> { return f(*ws); }, stream.ws);
    });
}

}  // namespace brivol::testing_support
