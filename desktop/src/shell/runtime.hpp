#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace brivol {

namespace asio = boost::asio;

// Worker threads for async commands and long-lived tasks, plus the blocking pool.
class Runtime {
public:
    explicit Runtime(unsigned workers = 4, unsigned blocking = 8);
    ~Runtime();  // stops the workers and joins them
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor();
    asio::thread_pool& blocking_pool() { return blocking_; }
    void stop();

private:
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
    asio::thread_pool blocking_;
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

// From a coroutine: runs `f` on `pool` and resumes with its result. `f` must not throw.
template <class F>
auto on_pool(asio::thread_pool& pool, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    return run_via([&pool](std::function<void()> job) { asio::post(pool, std::move(job)); },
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
