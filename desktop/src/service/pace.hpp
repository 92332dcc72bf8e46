#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/asio.hpp"

namespace brivol {

// How long the long-lived tasks' waits last: real time, or scaled down by tests, which also
// see every wait the task asks for (before scaling).
struct TaskPace {
    double scale = 1.0;
    std::function<void(std::string_view what, std::chrono::nanoseconds wait)> on_wait;

    std::chrono::nanoseconds real(std::chrono::nanoseconds wait) const {
        return std::chrono::nanoseconds(
            static_cast<std::chrono::nanoseconds::rep>(static_cast<double>(wait.count()) * scale));
    }
    void note(std::string_view what, std::chrono::nanoseconds wait) const {
        if (on_wait)
            on_wait(what, wait);
    }
};

// Sleeps `wait` (scaled) on the calling coroutine's executor; `what` names it to the observer.
asio::awaitable<void> pause(const TaskPace& pace, std::string_view what,
                            std::chrono::nanoseconds wait);

}  // namespace brivol
