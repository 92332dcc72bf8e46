#pragma once

// Where blocking work runs, and how a coroutine waits for it.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "result.hpp"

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

namespace detail {
// How a job's end reaches the awaiting coroutine: what it threw, else its value.
template <class R>
struct JobSignature {
    using type = void(std::exception_ptr, R);
};
template <>
struct JobSignature<void> {
    using type = void(std::exception_ptr);
};
}  // namespace detail

// Runs `f` through `post` (a pool, the main loop) and resumes the awaiting coroutine on its own
// executor with f's value, or throws there what f threw; a job dropped unrun (its pool stopped)
// takes the waiting task with it, unresumed. Build the awaitable in a statement of its own, then
// co_await it: g++ 12 destroys the temporaries of a co_await expression twice, so a job owning
// its captures must not be one. Not a coroutine: g++ 12 lets a lambda in a coroutine capture the
// caller's parameter object instead of the coroutine's copy.
template <class Post, class F>
auto run_via(Post post, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    // A thrown job still hands the completion a value, which the awaiting side never sees.
    static_assert(std::is_void_v<R> || std::is_default_constructible_v<R>,
                  "a job's result must be default-constructible");
    using Signature = typename detail::JobSignature<R>::type;
    auto fn = std::make_shared<F>(std::move(f));
    return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(
        [post = std::move(post), fn](auto handler) mutable {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            post([fn, shared] {
                std::exception_ptr failure;
                auto ex = asio::get_associated_executor(*shared);
                if constexpr (std::is_void_v<R>) {
                    try {
                        (*fn)();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    asio::post(ex, [shared, failure] { std::move (*shared)(failure); });
                } else {
                    R value = [&]() -> R {
                        try {
                            return (*fn)();
                        } catch (...) {
                            failure = std::current_exception();
                            return R{};
                        }
                    }();
                    asio::post(ex, [shared, failure, value = std::move(value)]() mutable {
                        std::move (*shared)(failure, std::move(value));
                    });
                }
            });
        },
        asio::use_awaitable);
}

// Hands `job` to a pool of the runtime.
inline void post_job(asio::thread_pool& pool, std::function<void()> job) {
    asio::post(pool, std::move(job));
}
inline void post_job(ElasticPool& pool, std::function<void()> job) {
    pool.post(std::move(job));
}

// From a coroutine: runs blocking work `f` on `pool` (the runtime's fast or slow pool) and
// resumes with its value, or throws what it threw. As for run_via, build the awaitable in a
// statement of its own.
template <class Pool, class F>
auto on_pool(Pool& pool, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    return run_via([&pool](std::function<void()> job) { post_job(pool, std::move(job)); },
                   std::move(f));
}

// Runs `f`, whose failures are values; an exception becomes the error `stopped`.
template <class F>
auto or_error(F&& f, std::string_view stopped) -> std::invoke_result_t<F&> {
    try {
        return f();
    } catch (...) {
        return Error{std::string(stopped)};
    }
}

}  // namespace brivol
