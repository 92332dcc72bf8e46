#pragma once

// Helpers of the tests of the async toolkit.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <utility>

#include "async/runtime.hpp"

namespace brivol::testing_support {

// Whether `future` is ready within ten seconds.
template <class T>
bool ready(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Says whether the task holding it was resumed before it was destroyed.
struct Witness {
    std::shared_ptr<std::promise<bool>> gone = std::make_shared<std::promise<bool>>();
    bool resumed = false;
    ~Witness() { gone->set_value(resumed); }
};

// `wait` raced with a timer due at once, in a task of `runtime`: 0 when the timer ended first.
template <class T>
std::future<std::size_t> race_due_timer(Runtime& runtime, asio::awaitable<T> wait) {
    using namespace asio::experimental::awaitable_operators;
    return asio::co_spawn(
        runtime.executor(),
        [](asio::awaitable<T> wait) -> asio::awaitable<std::size_t> {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(0));
            auto race = timer.async_wait(asio::use_awaitable) || std::move(wait);
            const auto first = co_await std::move(race);  // g++ 12 rule 1
            co_return first.index();
        }(std::move(wait)),
        asio::use_future);
}

}  // namespace brivol::testing_support
