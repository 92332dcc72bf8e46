#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brivol {

namespace asio = boost::asio;

// A wake-up for one waiter that keeps one pending notification when nobody waits; further
// notifications before the next wait add nothing.
class Notify {
public:
    explicit Notify(asio::any_io_executor executor) : channel_(std::move(executor), 1) {}

    // Any thread; never blocks. Once the runtime has stopped nobody waits any more, and the
    // channel may already be shut down (Asio then leaves it in a state a send would crash on).
    void notify() {
        if (!runtime_stopped())
            (void)channel_.try_send(boost::system::error_code{});
    }
    // One waiter at a time; cancellable (it then throws like any cancelled wait).
    asio::awaitable<void> wait() { co_await channel_.async_receive(asio::use_awaitable); }
    // Takes a pending notification without waiting; true when there was one.
    bool take() {
        return channel_.try_receive([](boost::system::error_code) {});
    }

private:
    bool runtime_stopped() {
        const auto executor = channel_.get_executor();
        const auto* io = executor.target<asio::io_context::executor_type>();
        return io && io->context().stopped();
    }

    asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

namespace detail {

template <class T>
struct QueueState {
    explicit QueueState(asio::any_io_executor executor) : notify(std::move(executor)) {}
    std::mutex mutex;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver = true;
    Notify notify;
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
            state_->notify.notify();
    }

    // Any thread; never waits. False when the receiving end is gone (the value is dropped).
    bool send(T value) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver)
                return false;
            state_->items.push_back(std::move(value));
        }
        state_->notify.notify();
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
            co_await state_->notify.wait();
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
