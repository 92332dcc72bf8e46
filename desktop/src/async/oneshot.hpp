#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "async/waiting.hpp"
#include "platform/asio.hpp"

namespace brivol {

namespace detail {

template <class T>
struct OneShotState final : Waiting {
    std::optional<T> value;
    bool done = false;  // sent, or the sender is gone
    std::function<void()> waiter;
    std::function<void()> take_waiter() override { return std::exchange(waiter, nullptr); }
};

}  // namespace detail

// Sending half of a one-shot channel: sends at most one value; dropping it unsent closes the
// channel. Any thread; never waits, and a receiver that is gone is ignored.
template <class T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
        : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            finish(std::nullopt);
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneShotSender() { finish(std::nullopt); }

    void send(T value) { finish(std::move(value)); }

private:
    void finish(std::optional<T> value) {
        if (!state_)
            return;
        std::function<void()> waiter;
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            state_->done = true;
            waiter = std::move(state_->waiter);
        }
        state_.reset();
        if (waiter)
            waiter();
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
};

// Receiving half of a one-shot channel, awaited once from a coroutine.
template <class T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
        : state_(std::move(state)) {}

    // The value, or none when the sender was dropped without sending. Resumes on the
    // awaiting coroutine's executor; once its runtime ends, the waiting task is destroyed with it
    // and a later value resumes nothing.
    // g++ 12 rule 2
    asio::awaitable<std::optional<T>> receive() {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(
            [state = state_](auto handler) {
                auto ex = asio::get_associated_executor(handler);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                auto deliver = [state, shared, ex] {
                    std::optional<T> value;
                    {
                        std::lock_guard lock(state->mutex);
                        value = std::move(state->value);
                    }
                    asio::post(ex, [shared, value = std::move(value)]() mutable {
                        std::move (*shared)(std::move(value));
                    });
                };
                std::unique_lock lock(state->mutex);
                if (!state->done) {
                    state->waiter = std::move(deliver);
                    lock.unlock();
                    detail::end_waiter_with(asio::query(ex, asio::execution::context), state);
                    return;
                }
                lock.unlock();
                deliver();
            },
            asio::use_awaitable);
    }

private:
    std::shared_ptr<detail::OneShotState<T>> state_;
};

// A new one-shot channel: its sending and receiving halves.
template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace brivol
