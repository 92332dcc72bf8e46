#pragma once

// Where blocking work runs, and how a coroutine waits for it.

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "async/oneshot.hpp"

namespace brivol {

namespace asio = boost::asio;

// Threads for slow blocking work, one per job, so that a job that waits long (a download, a
// dialog, a login helper) holds no other back. A thread is made when no idle one is free, at
// most `max_threads` at once (a job beyond them waits for the first free thread); a thread
// left idle for `linger` ends.
class ElasticPool {
public:
    ElasticPool(unsigned max_threads, std::chrono::milliseconds linger);
    ~ElasticPool();  // stop()
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    // Any thread; never blocks. After stop() the job is dropped unrun.
    void post(std::function<void()> job);
    // Drops the jobs still waiting, waits for the running ones and joins every thread.
    void stop();
    // Threads alive now, busy or idle.
    unsigned threads() const;

private:
    void work(std::list<std::thread>::iterator self);

    const unsigned max_threads_;
    const std::chrono::milliseconds linger_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable gone_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> threads_;  // alive
    std::list<std::thread> ended_;    // done with their work, not yet joined
    unsigned idle_ = 0;
    bool stopped_ = false;
};

// Runs `f` through `post` and resumes the awaiting coroutine with its result on its own executor.
// `f` must not throw: report failures in its result. Not a coroutine: g++ 12 lets a lambda in a
// coroutine capture the caller's parameter object instead of the coroutine's copy.
template <class Post, class F>
auto run_via(Post post, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto fn = std::make_shared<F>(std::move(f));
    if constexpr (std::is_void_v<R>) {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [post = std::move(post), fn](auto handler) mutable {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                post([fn, shared] {
                    (*fn)();
                    auto ex = asio::get_associated_executor(*shared);
                    asio::post(ex, [shared] { std::move (*shared)(); });
                });
            },
            asio::use_awaitable);
    } else {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
            [post = std::move(post), fn](auto handler) mutable {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                post([fn, shared] {
                    auto result = std::make_shared<R>((*fn)());
                    auto ex = asio::get_associated_executor(*shared);
                    asio::post(ex, [shared, result] { std::move (*shared)(std::move(*result)); });
                });
            },
            asio::use_awaitable);
    }
}

// Hands `job` to a pool of the runtime.
inline void post_job(asio::thread_pool& pool, std::function<void()> job) {
    asio::post(pool, std::move(job));
}
inline void post_job(ElasticPool& pool, std::function<void()> job) {
    pool.post(std::move(job));
}

// From a coroutine: runs `f` on `pool` (the runtime's fast or slow pool) and resumes with its
// result. `f` must not throw.
template <class Pool, class F>
auto on_pool(Pool& pool, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    return run_via([&pool](std::function<void()> job) { post_job(pool, std::move(job)); },
                   std::move(f));
}

// Runs `job` on `pool` (the runtime's fast or slow pool); its value arrives through the returned
// one-shot, none when it threw. A plain function, so that the job is never a temporary of a
// co_await expression (g++ 12 destroys those twice).
template <class R, class Pool, class F>
OneShotReceiver<R> post_blocking(Pool& pool, F job) {
    auto channel = oneshot<R>();
    // Shared: a pool takes copyable jobs only.
    auto reply = std::make_shared<OneShotSender<R>>(std::move(channel.first));
    post_job(pool, [job = std::move(job), reply]() mutable {
        try {
            reply->send(job());
        } catch (...) {
        }
    });
    return std::move(channel.second);
}

}  // namespace brivol
