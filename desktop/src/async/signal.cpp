/*
 * Parks one task in a shared state and resumes it through a post to its own executor. A notice
 * either swaps the stored resumption out and calls it, or is marked pending for the next wait() or
 * take() to consume. The resumption, the pending mark and the wait number change under the state's
 * mutex; the runtime pointer is atomic, because wait() exchanges it before locking. The state is
 * also registered with the runtime, whose end can then destroy the stored task.
 */
#include "async/signal.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "async/waiting.hpp"

namespace brivol {

using Resume = std::function<void(boost::system::error_code)>;

namespace detail {

struct WakeState final : Waiting {
    bool pending = false;
    Resume waiter;           // posts the waiting task's resumption
    std::uint64_t wait = 0;  // which wait `waiter` belongs to, for a late cancellation
    std::atomic<asio::execution_context*> runtime{nullptr};  // the one that ends the waiter
    std::function<void()> take_waiter() override {
        runtime = nullptr;  // it ends: a later wait is another runtime's
        if (!waiter)
            return {};
        // Calling the returned function does nothing: it only owns the resumption, so destroying
        // it destroys the task's handler without running it.
        return [dropped = std::exchange(waiter, nullptr)] {};
    }
};

}  // namespace detail

WakeSignal::WakeSignal(asio::any_io_executor executor)
    : state_(std::make_shared<detail::WakeState>()) {
    auto& runtime = asio::query(executor, asio::execution::context);
    state_->runtime.store(&runtime);
    detail::end_waiter_with(runtime, state_);
}

WakeSignal::WakeSignal() : state_(std::make_shared<detail::WakeState>()) {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() {
    Resume waiter;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->waiter) {
            state_->pending = true;
            return;
        }
        // Swapped out under the mutex, so a notice and a cancellation arriving together cannot
        // both resume the task: whichever comes second finds no waiter.
        waiter.swap(state_->waiter);
    }
    waiter({});
}

bool WakeSignal::take() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->pending, false);
}

asio::awaitable<void> WakeSignal::wait() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
        [state = state_](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto ex = asio::get_associated_executor(handler);
            // Outside the lock: the runtime's end takes its waiters' locks.
            auto& runtime = asio::query(ex, asio::execution::context);
            if (state->runtime.exchange(&runtime) != &runtime)
                detail::end_waiter_with(runtime, state);
            // std::function needs a copyable target, which the handler may not be, so the copies
            // share one handler.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            Resume resume = [shared, ex](boost::system::error_code ec) {
                asio::post(ex, [shared, ec] { std::move (*shared)(ec); });
            };
            std::lock_guard lock(state->mutex);
            if (std::exchange(state->pending, false)) {
                resume({});
                return;
            }
            // Numbers this wait: a cancellation left over from wait 4 finds 5 here and leaves the
            // newer waiter alone.
            const std::uint64_t wait = ++state->wait;
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr(state), wait](asio::cancellation_type) {
                    auto state = weak.lock();
                    if (!state)
                        return;
                    Resume waiter;
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->wait != wait)
                            return;
                        waiter.swap(state->waiter);
                    }
                    if (waiter)
                        waiter(asio::error::operation_aborted);
                });
            }
            // Stored under the same lock that found no notice pending, so a notify() cannot slip
            // in between and be lost.
            state->waiter = std::move(resume);
        },
        asio::use_awaitable);
}

}  // namespace brivol
