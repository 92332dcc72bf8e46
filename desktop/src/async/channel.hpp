#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "async/signal.hpp"

namespace brivol {

namespace detail {

template <class T>
struct QueueState {
    explicit QueueState(asio::any_io_executor executor) : wake(std::move(executor)) {}
    std::mutex mutex;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver = true;
    WakeSignal wake;  // the receiver's
};

}  // namespace detail

// A sending end of an unbounded queue; copies are more sending ends. The queue closes for the
// receiver when the last one goes.
template <class T>
class QueueSender {
public:
    explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    QueueSender(const QueueSender& other) : QueueSender(other.state_) {}
    QueueSender(QueueSender&& other) noexcept : state_(std::move(other.state_)) {}
    QueueSender& operator=(QueueSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~QueueSender() {
        if (!state_)
            return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last)
            state_->wake.notify();
    }

    // Any thread; never waits. False when the receiving end is gone (the value is dropped).
    bool send(T value) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver)
                return false;
            state_->items.push_back(std::move(value));
        }
        state_->wake.notify();
        return true;
    }
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return !state_->receiver;
    }

private:
    std::shared_ptr<detail::QueueState<T>> state_;
};

// The only receiving end of an unbounded queue; dropping it closes the queue for the senders.
template <class T>
class QueueReceiver {
public:
    explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state)
        : state_(std::move(state)) {}
    QueueReceiver(QueueReceiver&&) noexcept = default;
    QueueReceiver& operator=(QueueReceiver&&) noexcept = default;
    ~QueueReceiver() {
        if (!state_)
            return;
        std::lock_guard lock(state_->mutex);
        state_->receiver = false;
        state_->items.clear();
    }

    // The next value in sending order; none once every sender is gone and nothing is left.
    asio::awaitable<std::optional<T>> receive() {
        for (;;) {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->items.empty()) {
                    std::optional<T> value(std::move(state_->items.front()));
                    state_->items.pop_front();
                    co_return value;
                }
                if (state_->senders == 0)
                    co_return std::nullopt;
            }
            co_await state_->wake.wait();
        }
    }
    // The next value when one waits; never waits.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty())
            return std::nullopt;
        std::optional<T> value(std::move(state_->items.front()));
        state_->items.pop_front();
        return value;
    }
    // Discards every waiting value without waiting; answers how many.
    std::size_t drain() {
        std::lock_guard lock(state_->mutex);
        const std::size_t count = state_->items.size();
        state_->items.clear();
        return count;
    }

private:
    std::shared_ptr<detail::QueueState<T>> state_;
};

// An unbounded queue with many senders and one receiver.
template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_queue(asio::any_io_executor executor) {
    auto state = std::make_shared<detail::QueueState<T>>(std::move(executor));
    return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace brivol
