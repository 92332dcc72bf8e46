#include "async/pool.hpp"

#include <pthread.h>

#include <algorithm>

namespace brivol {

ElasticPool::ElasticPool(unsigned max_threads, std::chrono::milliseconds linger)
    : max_threads_(std::max(max_threads, 1u)), linger_(linger) {}

ElasticPool::~ElasticPool() {
    stop();
}

void ElasticPool::post(std::function<void()> job) {
    std::list<std::thread> ended;
    std::unique_lock lock(mutex_);
    if (stopped_)
        return;
    jobs_.push_back(std::move(job));
    ended.splice(ended.end(), ended_);
    // Every waiting job needs an idle thread of its own; the idle ones may not have woken yet.
    if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
        const auto self = threads_.emplace(threads_.end());
        *self = std::thread([this, self] { work(self); });
    } else {
        wake_.notify_one();
    }
    lock.unlock();
    for (auto& thread : ended) thread.join();
}

void ElasticPool::work(std::list<std::thread>::iterator self) {
    pthread_setname_np(pthread_self(), "slow-job");
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopped_) {
            ++idle_;
            const bool woken =
                wake_.wait_for(lock, linger_, [this] { return stopped_ || !jobs_.empty(); });
            --idle_;
            if (!woken)
                break;
        }
        if (stopped_)
            break;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
        }
        job = nullptr;  // whatever the job holds goes before the lock is taken again
        lock.lock();
    }
    // Joined by the next post or by stop(); nothing of this object is touched after the unlock.
    ended_.splice(ended_.end(), threads_, self);
    gone_.notify_all();
}

void ElasticPool::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    dropped.clear();  // what the waiting jobs hold goes now, not after the running ones
    std::list<std::thread> ended;
    {
        std::unique_lock lock(mutex_);
        gone_.wait(lock, [this] { return threads_.empty(); });
        ended.swap(ended_);
    }
    for (auto& thread : ended) thread.join();
}

unsigned ElasticPool::threads() const {
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(threads_.size());
}

}  // namespace brivol
