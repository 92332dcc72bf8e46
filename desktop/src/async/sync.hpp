#pragma once

// A waiting tool of the actions engine that Asio lacks: a first-come first-served lock whose
// holder may hand it to another task.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "platform/asio.hpp"

namespace brivol {

namespace detail {
struct FifoLockState;
}

// An asynchronous lock with one holder; waiters take it in arrival order. A wait that is
// cancelled, or whose task is gone before it could take its turn, gives its place back.
class FifoLock {
public:
    // The lock, held until the guard is released or dropped, in any task or thread.
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<detail::FifoLockState> state) : state_(std::move(state)) {}
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { release(); }
        void release();
        bool holds() const { return state_ != nullptr; }

    private:
        std::shared_ptr<detail::FifoLockState> state_;
    };

    FifoLock();

    // Waits for the lock. Throws operation_aborted when the wait is cancelled.
    asio::awaitable<Guard> lock();

    // Whether some task holds the lock now.
    bool held() const;

private:
    std::shared_ptr<detail::FifoLockState> state_;
};

}  // namespace brivol
