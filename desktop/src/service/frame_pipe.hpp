#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "async/oneshot.hpp"
#include "service/frame_routes.hpp"

namespace brivol {

// The frames one connection has read, on their way to the handlers (which thread runs them: see
// FrameRoutes); reading the next frame overlaps with routing the last. Not the work queue: it is
// bounded, so that a reader that is ahead waits and the connection's own flow control holds the
// service back, and a frame read when nothing waits is handled where it was read, with no hop.
class FramePipe : public std::enable_shared_from_this<FramePipe> {
public:
    static constexpr std::size_t room_frames = 4096;
    static constexpr std::size_t room_bytes = 16 * 1024 * 1024;

    // `routing` runs one handler at a time.
    FramePipe(asio::any_io_executor routing, std::shared_ptr<const FrameRoutes> routes);

    // The reader's thread; never waits. The frame is handled as `handle_service_frame` does, on
    // the routing thread.
    void push(std::string text);
    // The reader's thread: the frame is handled here or pushed, as FrameRoutes says; `after_wait`:
    // its read waited for the network.
    void route(std::string_view text, bool after_wait);
    // Whether the reader should wait for room before it reads on.
    bool full() const;
    // Resumes once at most `frames` frames, of `bytes` bytes in all, are left to handle (the one
    // being handled counts). One waiter at a time, on the reader's side.
    asio::awaitable<void> until_at_most(std::size_t frames, std::size_t bytes);
    // Resumes once every frame pushed so far has been handled.
    asio::awaitable<void> drained() { return until_at_most(0, 0); }

private:
    struct Waiter {
        OneShotSender<bool> sender;
        std::size_t frames;
        std::size_t bytes;
    };

    void route_waiting();  // the routing thread
    void handle(std::string_view text) const;
    bool below(const Waiter& waiter) const;
    void release_if_below();

    asio::any_io_executor routing_;
    std::shared_ptr<const FrameRoutes> routes_;
    std::mutex mutex_;
    static constexpr std::size_t turn_frames = 64;
    std::deque<std::string> waiting_;  // not yet taken by the routing thread
    std::deque<std::string> taken_;    // taken, the routing thread's own
    bool scheduled_ = false;           // while either holds a frame
    std::optional<Waiter> waiter_;
    // Left to handle, taken or not: the routing thread takes a frame off once it is handled.
    std::atomic<std::size_t> frames_{0};
    std::atomic<std::size_t> bytes_{0};
    std::atomic<bool> waiter_set_{false};
};

}  // namespace brivol
