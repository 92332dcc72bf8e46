#include "service/websocket_tls.hpp"

namespace brivol::detail {

template class WebSocketStream<TlsWebSocket>;

}  // namespace brivol::detail
