#include "service/frame_pipe.hpp"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <exception>
#include <utility>

namespace brivol {

FramePipe::FramePipe(asio::any_io_executor routing, std::shared_ptr<const FrameRoutes> routes)
    : routing_(std::move(routing)), routes_(std::move(routes)) {}

void FramePipe::push(std::string text) {
    bytes_ += text.size();
    ++frames_;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(text));
        start = !std::exchange(scheduled_, true);
    }
    if (start)
        asio::post(routing_, [self = shared_from_this()] { self->route_waiting(); });
}

void FramePipe::route(std::string_view text, bool after_wait) {
    if (after_wait) {
        std::unique_lock lock(mutex_);
        // Nothing is scheduled: the routing thread is idle and only this thread pushes.
        if (!scheduled_) {
            lock.unlock();
            handle(text);
            return;
        }
    }
    push(std::string(text));
}

bool FramePipe::full() const {
    return frames_.load() >= room_frames || bytes_.load() >= room_bytes;
}

asio::awaitable<void> FramePipe::until_at_most(std::size_t frames, std::size_t bytes) {
    auto channel = oneshot<bool>();
    auto& sender = channel.first;
    auto& receiver = channel.second;
    {
        std::lock_guard lock(mutex_);
        waiter_.emplace(Waiter{std::move(sender), frames, bytes});
        // Set before the counts are read: the routing thread takes a frame off before it looks
        // for a waiter, so one of the two sees the other.
        waiter_set_.store(true);
        if (below(*waiter_)) {
            waiter_.reset();
            waiter_set_.store(false);
            co_return;
        }
    }
    co_await receiver.receive();
}

bool FramePipe::below(const Waiter& waiter) const {
    return frames_.load() <= waiter.frames && bytes_.load() <= waiter.bytes;
}

void FramePipe::release_if_below() {
    if (!waiter_set_.load())
        return;
    std::optional<Waiter> released;
    {
        std::lock_guard lock(mutex_);
        if (!waiter_ || !below(*waiter_))
            return;
        released = std::exchange(waiter_, std::nullopt);
        waiter_set_.store(false);
    }
    released->sender.send(true);
}

void FramePipe::handle(std::string_view text) const {
    // One frame's broken invariant is reported and costs no other frame its place.
    try {
        handle_service_frame(text, *routes_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "a frame from the server failed: %s\n", e.what());
    }
}

void FramePipe::route_waiting() {
    // A few frames per turn: the runs they start go on in turns of the same thread, which must
    // not wait for the whole backlog of a storm.
    for (std::size_t handled = 0; handled < turn_frames; ++handled) {
        if (taken_.empty()) {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                scheduled_ = false;
                return;
            }
            taken_.swap(waiting_);
        }
        const std::string text = std::move(taken_.front());
        taken_.pop_front();
        handle(text);
        bytes_ -= text.size();
        --frames_;
        release_if_below();
    }
    asio::post(routing_, [self = shared_from_this()] { self->route_waiting(); });
}

}  // namespace brivol
