// The TLS kind's frames and sends, apart from its opening: together they took 1.9 GB to compile.
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "support/fake_service_serve.hpp"

namespace brivol::testing_support {

asio::awaitable<void> FakeService::State::read_tls_frames(std::shared_ptr<Stream::Tls> ws) {
    co_await read_frames(std::move(ws));
}

asio::awaitable<void> FakeService::State::send_on(Stream::Tls& ws, Sending what,
                                                  std::string bytes) {
    co_await send(ws, what, std::move(bytes));
}

}  // namespace brivol::testing_support
