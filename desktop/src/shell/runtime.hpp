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
// `f` must not throw: report failures in its result.
template <class Post, class F>
auto run_via(Post post, F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [post = std::move(post), f = std::move(f)](auto handler) mutable {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                post([fn = std::make_shared<F>(std::move(f)), shared] {
                    (*fn)();
                    auto ex = asio::get_associated_executor(*shared);
                    asio::post(ex, [shared] { std::move (*shared)(); });
                });
            },
            asio::use_awaitable);
    } else {
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
            [post = std::move(post), f = std::move(f)](auto handler) mutable {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                post([fn = std::make_shared<F>(std::move(f)), shared] {
                    auto result = std::make_shared<R>((*fn)());
                    auto ex = asio::get_associated_executor(*shared);
                    asio::post(ex, [shared, result] { std::move (*shared)(std::move(*result)); });
                });
            },
            asio::use_awaitable);
    }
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
