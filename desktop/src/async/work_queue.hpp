#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "async/signal.hpp"

namespace brivol {

namespace detail {

// The front item of `items`, taken off: by its own take_front() where it has one (storage that
// hands an item out in parts), else by front() and pop_front().
template <class T, class Items>
auto take_front(Items& items) {
    if constexpr (requires { items.take_front(); }) {
        return items.take_front();
    } else {
        T item(std::move(items.front()));
        items.pop_front();
        return item;
    }
}

// Everything `items` holds, taken off: by its own take_all() where it has one, else the whole.
template <class Items>
auto take_all(Items& items) {
    if constexpr (requires { items.take_all(); })
        return items.take_all();
    else
        return std::exchange(items, Items());
}

}  // namespace detail

// Work handed from any thread to one consumer task, which takes it in the order it came:
// `for (;;) { auto item = co_await queue.next(); ... }`. `Items` stores what waits: a std::deque,
// or storage of the owner's choosing with push_back, empty, size, and front with pop_front (or
// take_front; take_all for clear). Closed, the queue takes nothing more, and its consumer gets
// what waits, then none. As with WakeSignal, a consumer waiting when its runtime ends is
// destroyed with it, unresumed: an owner that goes closes the queue, so that its consumer ends.
template <class T, class Items = std::deque<T>>
class WorkQueue {
public:
    using Taken = decltype(detail::take_front<T>(std::declval<Items&>()));
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    // At most `limit` items wait.
    explicit WorkQueue(std::size_t limit = unbounded) : limit_(limit) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Any thread; never waits. False when the queue is closed or full: the item is dropped.
    bool push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || items_.size() >= limit_)
                return false;
            items_.push_back(std::move(item));
        }
        wake_.notify();
        return true;
    }

    // The consumer's: the next item, once there is one; none once the queue is closed and
    // empty. One consumer at a time. A cancelled wait throws operation_aborted and takes nothing.
    asio::awaitable<std::optional<Taken>> next() {
        for (;;) {
            std::optional<Taken> item;
            if (take(item))
                co_return item;
            auto woken = wake_.wait();
            co_await std::move(woken);  // g++ 12 rule 1
        }
    }
    // The next item when one waits; never waits.
    std::optional<Taken> try_next() {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return std::nullopt;
        return detail::take_front<T>(items_);
    }

    // Drops every waiting item (destroyed after the lock is let go); answers how many there were.
    std::size_t clear() {
        std::unique_lock lock(mutex_);
        const std::size_t count = items_.size();
        auto dropped = detail::take_all(items_);
        lock.unlock();
        return count;
    }
    // Any thread. Later pushes fail; the consumer still gets what waits.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify();
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // `read(const Items&)`'s answer, with the queue's lock held: copy, never wait.
    template <class Read>
    auto read(Read&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<Read>(f)(std::as_const(items_));
    }
    // `change(Items&)` with the queue's lock held, for what waits, left in its order; never wait.
    template <class Change>
    void change(Change&& f) {
        std::lock_guard lock(mutex_);
        std::forward<Change>(f)(items_);
    }

private:
    // The front item into `item`; false when there is none and the queue is open.
    bool take(std::optional<Taken>& item) {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return closed_;
        item.emplace(detail::take_front<T>(items_));
        return true;
    }

    const std::size_t limit_;
    mutable std::mutex mutex_;
    Items items_;
    bool closed_ = false;
    WakeSignal wake_;  // the consumer's
};

// A producers' end of a work queue; copies are more ends. The queue closes (its consumer gets
// what waits, then none) once the last one goes.
template <class T>
class WorkSender {
public:
    explicit WorkSender(std::shared_ptr<WorkQueue<T>> queue)
        : last_(std::make_shared<const Closer>(std::move(queue))) {}

    // Any thread; never waits. False when the queue is closed: the value is dropped.
    bool send(T value) const { return last_->queue->push(std::move(value)); }
    bool is_closed() const { return last_->queue->closed(); }

private:
    struct Closer {
        explicit Closer(std::shared_ptr<WorkQueue<T>> q) : queue(std::move(q)) {}
        ~Closer() { queue->close(); }
        std::shared_ptr<WorkQueue<T>> queue;
    };
    std::shared_ptr<const Closer> last_;
};

// The consumer's end of a work queue. Its end closes the queue and drops what waits: senders
// learn that nobody takes their values.
template <class T>
class WorkReceiver {
public:
    explicit WorkReceiver(std::shared_ptr<WorkQueue<T>> queue) : queue_(std::move(queue)) {}
    WorkReceiver(WorkReceiver&&) noexcept = default;
    WorkReceiver& operator=(WorkReceiver&&) noexcept = default;
    ~WorkReceiver() {
        if (!queue_)
            return;
        queue_->close();
        queue_->clear();
    }

    // As WorkQueue's: the end must outlive the wait.
    asio::awaitable<std::optional<T>> next() { return queue_->next(); }
    std::optional<T> try_next() { return queue_->try_next(); }
    std::size_t clear() { return queue_->clear(); }

private:
    std::shared_ptr<WorkQueue<T>> queue_;
};

// A new work queue's ends: one sender (copy it for more) and the receiver.
template <class T>
std::pair<WorkSender<T>, WorkReceiver<T>> make_work_queue() {
    auto queue = std::make_shared<WorkQueue<T>>();
    return {WorkSender<T>(queue), WorkReceiver<T>(queue)};
}

}  // namespace brivol
