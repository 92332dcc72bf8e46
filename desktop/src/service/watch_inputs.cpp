/*
 * Keeps the watcher's inputs with a version number, so the reader can copy them, work without the
 * lock and learn later whether they changed. Writers go through update, which raises the version
 * and then notifies; changed reads the state again after each wake-up.
 */
#include "service/watch_inputs.hpp"

#include <mutex>

namespace brivol {

bool WatchInputs_equals(const WatchInputs& a, const WatchInputs& b) {
    return a == b;
}

std::pair<WatchInputs, std::uint64_t> WatchCell::snapshot() const {
    std::shared_lock lock(mutex_);
    return {value_, version_};
}

bool WatchCell::holds(const WatchInputs& value) const {
    std::shared_lock lock(mutex_);
    return WatchInputs_equals(value_, value);
}

std::uint64_t WatchCell::version() const {
    std::shared_lock lock(mutex_);
    return version_;
}

bool WatchCell::update(const std::function<void(WatchInputs&)>& change) {
    {
        std::unique_lock lock(mutex_);
        const WatchInputs before = value_;
        change(value_);
        if (WatchInputs_equals(before, value_))
            return false;
        ++version_;
    }
    // Notified once the lock is released, so the woken reader does not run into the write lock. A
    // change that left the value equal has already returned without waking it.
    changed_->notify();
    return true;
}

asio::awaitable<bool> WatchCell::changed(std::uint64_t seen) {
    for (;;) {
        {
            std::shared_lock lock(mutex_);
            if (closed_)
                co_return false;
            if (version_ != seen)
                co_return true;
        }
        co_await changed_->wait();
    }
}

bool WatchCell::closed() const {
    std::shared_lock lock(mutex_);
    return closed_;
}

void WatchCell::close() {
    {
        std::unique_lock lock(mutex_);
        closed_ = true;
    }
    changed_->notify();
}

}  // namespace brivol
