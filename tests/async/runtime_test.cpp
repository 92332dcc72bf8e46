// The runtime's places for blocking work.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "async/runtime.hpp"

using namespace brivol;
using namespace std::chrono_literals;

namespace {

// A job that waits until the test lets it go.
struct Gate {
    std::shared_ptr<std::promise<void>> open = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = open->get_future().share();
    std::function<void()> job() {
        return [opened = opened] { opened.wait(); };
    }
};

// A job that says when it ran.
struct Mark {
    std::shared_ptr<std::promise<void>> done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    // The job holds the only promise: dropped unrun, it breaks it.
    std::function<void()> job() {
        return [done = std::move(done)] { done->set_value(); };
    }
    bool within(std::chrono::milliseconds limit) {
        return ran.wait_for(limit) == std::future_status::ready;
    }
};

}  // namespace

TEST(SlowPool, AJobThatWaitsHoldsNoOtherBack) {
    ElasticPool pool(8, 30s);
    Gate first, second;
    pool.post(first.job());
    pool.post(second.job());
    Mark third;
    pool.post(third.job());
    EXPECT_TRUE(third.within(10s));
    EXPECT_EQ(pool.threads(), 3u);
    first.open->set_value();
    second.open->set_value();
}

TEST(SlowPool, BeyondItsBoundAJobWaitsForAFreeThread) {
    ElasticPool pool(2, 30s);
    Gate first, second;
    pool.post(first.job());
    pool.post(second.job());
    Mark third;
    pool.post(third.job());
    EXPECT_EQ(pool.threads(), 2u);
    second.open->set_value();
    EXPECT_TRUE(third.within(10s));
    first.open->set_value();
}

TEST(SlowPool, IdleThreadsEnd) {
    ElasticPool pool(4, 20ms);
    Mark mark;
    pool.post(mark.job());
    ASSERT_TRUE(mark.within(10s));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pool.threads() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(pool.threads(), 0u);
    Mark again;  // a new thread comes for the next job
    pool.post(again.job());
    EXPECT_TRUE(again.within(10s));
}

TEST(SlowPool, StoppingDropsWaitingJobsAndWaitsForRunningOnes) {
    auto pool = std::make_unique<ElasticPool>(1, 30s);
    Gate running;
    Mark started;
    pool->post([&running, done = std::move(started.done)] {
        done->set_value();
        running.opened.wait();
    });
    Mark waiting;
    pool->post(waiting.job());
    ASSERT_TRUE(started.within(10s));
    std::thread stopper([&pool] { pool->stop(); });
    // The waiting job is dropped unrun while the running one still runs.
    EXPECT_EQ(waiting.ran.wait_for(10s), std::future_status::ready);
    EXPECT_THROW(waiting.ran.get(), std::future_error);
    running.open->set_value();
    stopper.join();
    Mark late;
    pool->post(late.job());  // after stop: dropped
    EXPECT_THROW(late.ran.get(), std::future_error);
}

// Each door runs a coroutine's work on its own pool and resumes with its result.
TEST(Runtime, DoorsRunOnTheirPools) {
    Runtime runtime(1, 1, 4);
    const auto on = [&runtime](auto door) {
        auto ask = [&runtime, door]() -> asio::awaitable<std::thread::id> {
            auto job = door(runtime, [] { return std::this_thread::get_id(); });
            auto id = co_await std::move(job);  // g++ 12 rule 1
            co_return id ? *id : std::thread::id();
        };
        return asio::co_spawn(runtime.executor(), ask(), asio::use_future).get();
    };
    const auto fast =
        on([](Runtime& rt, auto job) { return on_fast_pool(rt, "Arrêté.", std::move(job)); });
    const auto slow =
        on([](Runtime& rt, auto job) { return on_slow_pool(rt, "Arrêté.", std::move(job)); });
    EXPECT_NE(fast, slow);
    EXPECT_NE(fast, std::thread::id());
    EXPECT_NE(slow, std::thread::id());
    EXPECT_NE(fast, std::this_thread::get_id());
    EXPECT_NE(slow, std::this_thread::get_id());
}

// Every thread of a pool runs the work once, even when one thread could take all the posts; a
// thread held busy delays the others by the patience only, and one of them runs its share.
TEST(Runtime, WorkRunsOnEachThreadOfAPool) {
    constexpr unsigned threads = 4;
    asio::thread_pool pool(threads);
    const auto run_all = [&](std::chrono::milliseconds patience) {
        std::mutex mutex;
        std::vector<std::thread::id> ran;
        std::promise<void> all;
        run_on_each_thread(
            pool.get_executor(), threads,
            [&] {
                std::lock_guard lock(mutex);
                ran.push_back(std::this_thread::get_id());
                if (ran.size() == threads)
                    all.set_value();
            },
            patience);
        EXPECT_EQ(all.get_future().wait_for(5s), std::future_status::ready);
        std::lock_guard lock(mutex);
        return std::set<std::thread::id>(ran.begin(), ran.end()).size();
    };
    for (int round = 0; round < 20; ++round) ASSERT_EQ(run_all(10s), threads) << round;

    Gate busy;
    asio::post(pool, busy.job());
    EXPECT_EQ(run_all(20ms), threads - 1);
    busy.open->set_value();
    pool.join();
}
