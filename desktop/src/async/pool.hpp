#pragma once

// Where blocking work runs, and how a coroutine waits for it.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <concepts>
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

#include "platform/asio.hpp"
#include "result.hpp"

namespace brivol {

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
// takes the waiting task with it, unresumed. Name the awaitable before awaiting it.
// g++ 12 rule 2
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

// The text of a blocking job that threw, for callers with no text of their own.
inline constexpr std::string_view job_stopped_text = "L'opération s'est arrêtée.";

namespace detail {
template <class R>
struct DoorResult {
    using type = Result<R>;
};
template <class T>
struct DoorResult<Result<T>> {
    using type = Result<T>;
};

// `f` with its throw turned into Error{failure}: the one place where that happens.
template <class F>
auto guarded(std::string_view failure, F f) {
    using R = std::invoke_result_t<F&>;
    return [f = std::move(f), failure = std::string(failure)]() mutable ->
           typename DoorResult<R>::type {
               try {
                   if constexpr (std::is_void_v<R>) {
                       f();
                       return {};
                   } else {
                       return f();
                   }
               } catch (...) {
                   return Error{std::move(failure)};
               }
           };
}

template <class Place>
ElasticPool& slow_pool_of(Place& place) {
    if constexpr (std::is_same_v<Place, ElasticPool>)
        return place;
    else
        return place.slow_pool();
}

template <class Place>
asio::thread_pool& fast_pool_of(Place& place) {
    if constexpr (std::is_same_v<Place, asio::thread_pool>)
        return place;
    else
        return place.fast_pool();
}
}  // namespace detail

// What a door resumes with for a job `F` that returns T or Result<T>: Result<T>.
template <class F>
using JobResult = typename detail::DoorResult<std::invoke_result_t<F&>>::type;

// The slow pool, or the runtime that has it.
template <class Place>
concept SlowPlace = std::is_same_v<Place, ElasticPool> || requires(Place& place) {
    { place.slow_pool() } -> std::same_as<ElasticPool&>;
};
// The fast pool, or the runtime that has it.
template <class Place>
concept FastPlace = std::is_same_v<Place, asio::thread_pool> || requires(Place& place) {
    { place.fast_pool() } -> std::same_as<asio::thread_pool&>;
};

// The two doors by which blocking work leaves a coroutine. Each runs `f` (returning T or
// Result<T>) on its pool and resumes on the awaiting executor with Result<T>; a job that throws
// answers Error{failure}, the caller's French text. A job dropped unrun (its pool stopped) takes
// the waiting task with it, unresumed. Name the awaitable before awaiting it.
//
// The slow door: downloads, installs, dialogs, key presses, a thread of its own per job.
// g++ 12 rule 2
template <SlowPlace Place, class F>
auto on_slow_pool(Place& place, std::string_view failure, F f) -> asio::awaitable<JobResult<F>> {
    ElasticPool* pool = &detail::slow_pool_of(place);
    return run_via([pool](std::function<void()> job) { pool->post(std::move(job)); },
                   detail::guarded(failure, std::move(f)));
}

// The fast door: the short work a live waits for (sound-file reads, speech synthesis).
// g++ 12 rule 2
template <FastPlace Place, class F>
auto on_fast_pool(Place& place, std::string_view failure, F f) -> asio::awaitable<JobResult<F>> {
    asio::thread_pool* pool = &detail::fast_pool_of(place);
    return run_via([pool](std::function<void()> job) { asio::post(*pool, std::move(job)); },
                   detail::guarded(failure, std::move(f)));
}

}  // namespace brivol
