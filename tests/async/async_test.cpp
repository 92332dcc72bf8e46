// The wake-up signal, the doors for blocking work and the executor that keeps posts in their turn.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/oneshot.hpp"
#include "async/pool.hpp"
#include "async/runtime.hpp"
#include "async/signal.hpp"
#include "async/turns.hpp"
#include "support/async_support.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// Waits once on `signal` in a task of `runtime`.
std::future<void> wait_once(Runtime& runtime, std::shared_ptr<WakeSignal> signal) {
    return asio::co_spawn(
        runtime.executor(), [signal]() -> asio::awaitable<void> { co_await signal->wait(); },
        asio::use_future);
}

TEST(WakeSignal, KeepsOnePendingWakeUp) {
    asio::io_context io;
    WakeSignal signal(io.get_executor());
    signal.notify();
    signal.notify();
    EXPECT_TRUE(signal.take());
    EXPECT_FALSE(signal.take());
}

TEST(WakeSignal, KeepsANoticeGivenBeforeTheWait) {
    Runtime runtime(1, 1);
    auto signal = std::make_shared<WakeSignal>(runtime.executor());
    signal->notify();
    EXPECT_TRUE(ready(wait_once(runtime, signal)));
}

TEST(WakeSignal, TwoNoticesGiveOneWake) {
    Runtime runtime(1, 1);
    auto signal = std::make_shared<WakeSignal>(runtime.executor());
    signal->notify();
    signal->notify();
    EXPECT_TRUE(ready(wait_once(runtime, signal)));
    EXPECT_FALSE(signal->take());
}

TEST(WakeSignal, WakesATaskThatWaits) {
    Runtime runtime(1, 1);
    auto signal = std::make_shared<WakeSignal>(runtime.executor());
    std::promise<void> waiting;
    auto woken = asio::co_spawn(
        runtime.executor(),
        [signal, &waiting]() -> asio::awaitable<void> {
            auto wait = signal->wait();
            waiting.set_value();
            co_await std::move(wait);
        },
        asio::use_future);
    waiting.get_future().wait();
    signal->notify();  // from another thread than the waiter's
    EXPECT_TRUE(ready(woken));
}

TEST(WakeSignal, ACancelledWaitLeavesTheNextNotice) {
    Runtime runtime(1, 1);
    auto signal = std::make_shared<WakeSignal>(runtime.executor());
    // The timer is due at once and no notice comes: the wait is the one cancelled.
    auto raced = race_due_timer(runtime, signal->wait());
    ASSERT_TRUE(ready(raced));
    EXPECT_EQ(raced.get(), 0u);
    signal->notify();
    EXPECT_TRUE(signal->take());
}

TEST(WakeSignal, AStoppedRuntimeDestroysItsWaiterUnresumed) {
    auto gone = std::make_shared<std::promise<bool>>();
    auto ended = gone->get_future();
    std::promise<void> waiting;
    {
        Runtime runtime(1, 1);
        auto signal = std::make_shared<WakeSignal>(runtime.executor());
        asio::co_spawn(
            runtime.executor(),
            [signal, gone, &waiting]() -> asio::awaitable<void> {
                Witness witness{gone};
                auto wait = signal->wait();
                waiting.set_value();
                co_await std::move(wait);
                witness.resumed = true;
            },
            log_failure("test"));
        waiting.get_future().wait();
        runtime.stop();
        signal->notify();  // dropped, not sent into a channel the runtime shuts down
        signal.reset();    // the waiter holds the signal still
        EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout);
    }
    ASSERT_TRUE(ready(ended));
    EXPECT_FALSE(ended.get());
}

// A value that comes after the runtime is gone (an audio thread ending its sound as the program
// quits) finds the waiting task destroyed with the runtime, and resumes nothing.
TEST(OneShot, AWaiterEndsWithItsRuntimeAndALateValueResumesNothing) {
    auto gone = std::make_shared<std::promise<bool>>();
    auto ended = gone->get_future();
    auto [sender, receiver] = oneshot<int>();
    std::promise<void> waiting;
    {
        Runtime runtime(1, 1);
        asio::co_spawn(
            runtime.executor(),
            [receiver = std::move(receiver), gone, &waiting]() mutable -> asio::awaitable<void> {
                Witness witness{gone};
                auto value = receiver.receive();
                waiting.set_value();
                (void)co_await std::move(value);
                witness.resumed = true;
            },
            log_failure("test"));
        waiting.get_future().wait();
    }
    ASSERT_TRUE(ready(ended));
    EXPECT_FALSE(ended.get());
    sender.send(7);
}

// An owner that goes gives a last notice; its waiter wakes, finds it gone and ends.
TEST(WakeSignal, AnOwnerThatGoesEndsItsWaiter) {
    struct Owner {
        std::shared_ptr<WakeSignal> signal;
        ~Owner() { signal->notify(); }
    };
    Runtime runtime(1, 1);
    auto owner = std::make_shared<Owner>(std::make_shared<WakeSignal>(runtime.executor()));
    std::promise<void> waiting;
    auto ended = asio::co_spawn(
        runtime.executor(),
        [signal = owner->signal, weak = std::weak_ptr(owner), &waiting]() -> asio::awaitable<void> {
            while (weak.lock()) {
                auto wait = signal->wait();
                waiting.set_value();
                co_await std::move(wait);
            }
        },
        asio::use_future);
    waiting.get_future().wait();
    owner.reset();
    EXPECT_TRUE(ready(ended));
}

// Runs `task` on the runtime and answers what it returned.
template <class T>
T run(Runtime& runtime, asio::awaitable<T> (*task)(Runtime&)) {
    return asio::co_spawn(runtime.executor(), task(runtime), asio::use_future).get();
}

TEST(Doors, ResumeWithTheValueOnTheAwaitingExecutor) {
    Runtime runtime(1, 1);
    struct Seen {
        std::thread::id before, job, after;
        std::unique_ptr<int> value;  // a value that only moves
    };
    const Seen seen = run<Seen>(runtime, [](Runtime& rt) -> asio::awaitable<Seen> {
        Seen out;
        out.before = std::this_thread::get_id();
        std::thread::id job;
        auto working = on_fast_pool(rt, "Arrêté.", [&job] {
            job = std::this_thread::get_id();
            return std::make_unique<int>(42);
        });
        auto value = co_await std::move(working);  // g++ 12 rule 1
        if (value)
            out.value = std::move(*value);
        out.job = job;
        out.after = std::this_thread::get_id();
        co_return out;
    });
    ASSERT_TRUE(seen.value);
    EXPECT_EQ(*seen.value, 42);
    EXPECT_NE(seen.job, seen.before);
    EXPECT_EQ(seen.after, seen.before);
}

TEST(Doors, RunWorkWithoutAValue) {
    Runtime runtime(1, 1);
    const bool ran = run<bool>(runtime, [](Runtime& rt) -> asio::awaitable<bool> {
        bool done = false;
        auto working = on_slow_pool(rt, "Arrêté.", [&done] { done = true; });
        auto finished = co_await std::move(working);  // g++ 12 rule 1
        co_return finished&& done;
    });
    EXPECT_TRUE(ran);
}

// Whatever the job throws, with a value or without, each door answers the caller's text.
TEST(Doors, TurnAThrowIntoTheCallersText) {
    Runtime runtime(1, 1);
    using Texts = std::vector<std::string>;
    const Texts texts = run<Texts>(runtime, [](Runtime& rt) -> asio::awaitable<Texts> {
        Texts out;
        const auto text = [&out](const auto& result) {
            out.push_back(result ? "no failure" : result.error().message);
        };
        auto with_value =
            on_fast_pool(rt, "Rapide arrêté.", []() -> int { throw std::runtime_error("a"); });
        text(co_await std::move(with_value));  // g++ 12 rule 1
        auto without = on_slow_pool(rt, "Lent arrêté.", [] { throw std::runtime_error("b"); });
        text(co_await std::move(without));  // g++ 12 rule 1
        auto with_result =
            on_fast_pool(rt.fast_pool(), "Résultat arrêté.", []() -> Result<int> { throw 5; });
        text(co_await std::move(with_result));  // g++ 12 rule 1
        auto on_pool_itself =
            on_slow_pool(rt.slow_pool(), "Pool arrêté.", []() -> Result<void> { throw 5; });
        text(co_await std::move(on_pool_itself));  // g++ 12 rule 1
        co_return out;
    });
    EXPECT_EQ(texts, (Texts{"Rapide arrêté.", "Lent arrêté.", "Résultat arrêté.", "Pool arrêté."}));
}

// A job's own Result passes through as it is, its error text included.
TEST(Doors, PassAJobsResultThrough) {
    Runtime runtime(1, 1);
    using Texts = std::vector<std::string>;
    const Texts texts = run<Texts>(runtime, [](Runtime& rt) -> asio::awaitable<Texts> {
        Texts out;
        auto answered = on_fast_pool(rt, "Arrêté.", []() -> Result<int> { return 3; });
        auto three = co_await std::move(answered);  // g++ 12 rule 1
        out.push_back(three ? std::to_string(*three) : three.error().message);
        auto refused = on_slow_pool(rt, "Arrêté.", []() -> Result<int> { return Error{"x"}; });
        auto error = co_await std::move(refused);  // g++ 12 rule 1
        out.push_back(error ? std::to_string(*error) : error.error().message);
        co_return out;
    });
    EXPECT_EQ(texts, (Texts{"3", "x"}));
}

// A chain of posts, each from the handler before it, takes a turn of the io_context per
// `turn_limit` handlers, in order; work queued on the io_context meanwhile still gets its turn.
TEST(TurnExecutor, PostsFromAHandlerRunInItsTurnAndOthersGetTheirs) {
    asio::io_context io(1);
    const TurnExecutor turns(io);
    constexpr int chain = 1000;
    std::vector<int> ran;
    int other_at = -1;
    std::function<void(int)> step = [&](int i) {
        ran.push_back(i);
        if (i + 1 < chain)
            asio::post(turns, [&step, i] { step(i + 1); });
    };
    asio::post(turns, [&step] { step(0); });
    asio::post(io, [&] { other_at = static_cast<int>(ran.size()); });
    const std::size_t io_turns = io.run();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(chain));
    for (int i = 0; i < chain; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_LE(io_turns, static_cast<std::size_t>(chain / TurnExecutor::turn_limit + 3));
    EXPECT_GE(other_at, 1);
    EXPECT_LE(other_at, static_cast<int>(TurnExecutor::turn_limit));
}

// Through the executor type that I/O objects and tasks take: a task waits on a timer and on work
// posted from another thread.
TEST(TurnExecutor, CarriesTasksAndTimers) {
    asio::io_context io(1);
    const asio::any_io_executor turns = TurnExecutor(io);
    auto done = asio::co_spawn(
        turns,
        [&]() -> asio::awaitable<int> {
            asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
            co_await timer.async_wait(asio::use_awaitable);
            int value = 0;
            asio::steady_timer woken(co_await asio::this_coro::executor,
                                     asio::steady_timer::time_point::max());
            std::thread([&] {
                asio::post(turns, [&] {
                    value = 7;
                    woken.cancel();
                });
            }).join();
            co_await woken.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            co_return value;
        },
        asio::use_future);
    io.run();
    ASSERT_TRUE(ready(done));
    EXPECT_EQ(done.get(), 7);
}

}  // namespace
