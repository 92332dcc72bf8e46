#pragma once

// The TLS kind of the service's WebSocket: opened in websocket_tls.cpp, read and written in
// websocket_tls_io.cpp; together they made the largest compile of the program.

#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "service/websocket.hpp"

namespace brivol::detail {

using TlsWebSocket = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
extern template class WebSocketStream<TlsWebSocket>;

}  // namespace brivol::detail
