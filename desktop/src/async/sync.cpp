/*
 * Lets tasks wait for a lock without blocking a thread. lock() takes a free lock at once or queues
 * a waiter, and releasing a guard calls pass_on(), which gives the lock straight to the oldest
 * waiter not yet done. The guard travels inside the posted resumption, so whoever destroys it
 * passes the lock on. The state's mutex covers the held flag, the list and the done marks, and is
 * let go before a completion runs.
 */
#include "async/sync.hpp"

#include <boost/asio/error.hpp>

#include <optional>

namespace brivol {

namespace detail {

// One task waiting for the lock: `complete` hands it the guard, or an error with an empty one.
struct FifoWaiter {
    std::function<void(boost::system::error_code, FifoLock::Guard)> complete;
    // Set under the state's mutex by the grant or by the cancellation, whichever comes first; the
    // other then leaves this waiter alone.
    bool done = false;
};

struct FifoLockState : std::enable_shared_from_this<FifoLockState> {
    mutable std::mutex mutex;
    bool held = false;
    std::list<std::shared_ptr<FifoWaiter>> waiters;

    // Hands the lock to the first waiter still waiting, or frees it.
    void pass_on() {
        std::shared_ptr<FifoWaiter> next;
        {
            std::lock_guard lock(mutex);
            while (!waiters.empty() && waiters.front()->done) waiters.pop_front();
            if (waiters.empty()) {
                held = false;
                return;
            }
            // `held` stays true through the handover, so a newcomer sees the lock taken. With B
            // cancelled and C behind it, B is dropped above and C is served here.
            next = std::move(waiters.front());
            waiters.pop_front();
            next->done = true;
        }
        // Called with the mutex free: if the posted job is dropped, its guard comes back into
        // pass_on(), which locks the same mutex.
        next->complete({}, FifoLock::Guard(shared_from_this()));
    }
};

}  // namespace detail

FifoLock::Guard& FifoLock::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void FifoLock::Guard::release() {
    // Moving the pointer out empties the guard, so a second release, or the destructor after it,
    // does nothing.
    if (auto state = std::move(state_))
        state->pass_on();
}

FifoLock::FifoLock() : state_(std::make_shared<detail::FifoLockState>()) {}

bool FifoLock::held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

asio::awaitable<FifoLock::Guard> FifoLock::lock() {
    auto state = state_;
    return asio::async_initiate<const asio::use_awaitable_t<>&,
                                void(boost::system::error_code, Guard)>(
        [state](auto handler) {
            {
                std::unique_lock lock(state->mutex);
                if (!state->held) {
                    state->held = true;
                    lock.unlock();
                    // Read before the handler is moved into the job.
                    auto ex = asio::get_associated_executor(handler);
                    asio::post(ex, [handler = std::move(handler), guard = Guard(state)]() mutable {
                        std::move(handler)(boost::system::error_code{}, std::move(guard));
                    });
                    return;
                }
            }
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto ex = asio::get_associated_executor(handler);
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto waiter = std::make_shared<detail::FifoWaiter>();
            // Posted, so the guard travels in the job: a job dropped unrun releases the lock.
            waiter->complete = [shared, ex](boost::system::error_code ec, Guard guard) {
                asio::post(ex, [shared, ec, guard = std::move(guard)]() mutable {
                    auto cancel = asio::get_associated_cancellation_slot(*shared);
                    if (cancel.is_connected())
                        cancel.clear();
                    std::move (*shared)(ec, std::move(guard));
                });
            };
            std::weak_ptr<detail::FifoWaiter> weak = waiter;
            {
                std::lock_guard lock(state->mutex);
                state->waiters.push_back(waiter);
            }
            if (slot.is_connected()) {
                slot.assign([state, weak](asio::cancellation_type) {
                    auto w = weak.lock();
                    if (!w)
                        return;
                    {
                        std::lock_guard lock(state->mutex);
                        if (w->done)
                            return;
                        // The entry stays in the list; pass_on() discards it when it reaches the
                        // front.
                        w->done = true;
                    }
                    // The guard is empty, so a cancelled wait passes no lock on when it ends.
                    w->complete(asio::error::operation_aborted, Guard());
                });
            }
        },
        asio::use_awaitable);
}

}  // namespace brivol
