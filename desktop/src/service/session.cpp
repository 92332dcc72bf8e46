#include "service/session.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <cstdio>

#include "service/address.hpp"

namespace brivol {
namespace {

using namespace asio::experimental::awaitable_operators;

// The writing half: each queued request as one text frame, in order.
asio::awaitable<bool> send_loop(ServiceSocket& socket, OutgoingReceiver& queue) {
    for (;;) {
        auto message = co_await queue.receive();
        if (!message)
            co_return true;
        const std::string text = ClientMessage_to_json(*message);
        if (co_await socket.write_text(text))
            co_return false;
    }
}

// The reading half: text frames handled in arrival order; the rest ignored.
asio::awaitable<bool> read_loop(ServiceSocket& socket, const FrameRoutes& routes) {
    for (;;) {
        auto [ec, text] = co_await socket.read();
        if (ec)
            co_return false;
        if (socket.got_text())
            handle_service_frame(text, routes);
    }
}

}  // namespace

void handle_service_frame(std::string_view text, const FrameRoutes& routes) {
    auto message = ServerMessage_from_json(text);
    if (!message) {
        const std::string line =
            "invalid message from the server: " + one_line(message.error().message) + "\n";
        std::fputs(line.c_str(), stderr);
        return;
    }
    routes.deliver(text, *message);
}

asio::awaitable<bool> run_service_session(ServiceSocket socket,
                                          std::shared_ptr<const FrameRoutes> routes,
                                          OutgoingReceiver& queue) {
    auto ended = co_await (send_loop(socket, queue) || read_loop(socket, *routes));
    co_return ended.index() == 0 && std::get<0>(ended);
}

}  // namespace brivol
