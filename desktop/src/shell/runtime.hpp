#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "http.hpp"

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

// Worker threads for async commands and long-lived tasks, and the places where blocking work
// runs: the fast pool for the short work a live needs (sound-file reads, speech synthesis),
// which nothing slow shares; the slow pool for the rest (downloads, installs, dialogs, the
// updater, key presses, the TikTok and sound-site helpers), a thread of its own per job; and
// the HTTP transfers that wait without a thread (webhooks).
class Runtime {
public:
    explicit Runtime(unsigned workers = 4, unsigned fast = 4, unsigned slow_max = 64);
    ~Runtime();  // stop()
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor();
    asio::thread_pool& fast_pool() { return fast_; }
    ElasticPool& slow_pool() { return slow_; }
    HttpTransfers& http_transfers() { return transfers_; }
    // Stops the workers and joins them, then drops the transfers in flight and the pools' waiting
    // jobs, and joins the pools.
    void stop();

private:
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
    asio::thread_pool fast_;
    ElasticPool slow_;
    HttpTransfers transfers_;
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

// A co_spawn completion for a named task: one diagnostic line when the task ended by an exception.
inline auto log_failure(std::string_view task) {
    return [task = std::string(task)](std::exception_ptr failure) {
        if (!failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task %s failed: %s\n", task.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "task %s failed\n", task.c_str());
        }
    };
}

}  // namespace brivol
