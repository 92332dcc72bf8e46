#include "service/session.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>

#include "service/frame_pipe.hpp"

namespace brivol {
namespace {

using namespace asio::experimental::awaitable_operators;

// The writing half: each queued request as one text frame, in order.
asio::awaitable<bool> send_loop(ServiceSocket& socket, OutgoingReceiver& queue) {
    for (;;) {
        auto message = co_await queue.next();
        if (!message)
            co_return true;
        const std::string text = ClientMessage_to_json(*message);
        if (co_await socket.write_text(text))
            co_return false;
    }
}

constexpr auto waited_read = std::chrono::microseconds(100);

// What was read is acknowledged at once. A service that holds a small frame until its last
// segment is acknowledged (Nagle's rule) would otherwise hold a comment that follows a burst for
// the delayed acknowledgement, 40 ms.
void acknowledge_now(ServiceSocket& socket) {
    const int on = 1;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// The reading half: text frames handed on in arrival order; the rest ignored.
asio::awaitable<bool> read_loop(ServiceSocket& socket, FramePipe& pipe) {
    for (;;) {
        const auto before = std::chrono::steady_clock::now();
        auto [ec, text] = co_await socket.read();  // g++ 12 rule 3
        if (ec)
            co_return false;
        acknowledge_now(socket);
        if (!socket.got_text())
            continue;
        // A read that found its frame already received takes a few microseconds.
        pipe.route(text, std::chrono::steady_clock::now() - before > waited_read);
        if (pipe.full())
            co_await pipe.until_at_most(FramePipe::room_frames / 2, FramePipe::room_bytes / 2);
    }
}

}  // namespace

asio::awaitable<bool> run_service_session(ServiceSocket socket,
                                          std::shared_ptr<const FrameRoutes> routes,
                                          OutgoingReceiver& queue, asio::any_io_executor routing) {
    auto pipe = std::make_shared<FramePipe>(std::move(routing), std::move(routes));
    auto ended = co_await (send_loop(socket, queue) || read_loop(socket, *pipe));
    // Every frame read is handled before the connection reports the link down.
    co_await pipe->drained();
    co_return ended.index() == 0 && std::get<0>(ended);
}

}  // namespace brivol
