// The work queue: items from any thread to one consumer task, in order.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "async/runtime.hpp"
#include "async/work_queue.hpp"
#include "support/async_support.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

// Returns once every handler posted to the runtime's one worker so far has run: a task started
// before is then suspended at its first wait.
void settle(Runtime& runtime) {
    asio::post(runtime.executor(), asio::use_future).wait();
}

// The values a task of `runtime` takes from `queue` until it ends.
template <class Queue>
std::future<std::vector<int>> consume(Runtime& runtime, std::shared_ptr<Queue> queue) {
    return asio::co_spawn(
        runtime.executor(),
        [queue]() -> asio::awaitable<std::vector<int>> {
            std::vector<int> taken;
            for (;;) {
                auto item = co_await queue->next();
                if (!item)
                    co_return taken;
                taken.push_back(*item);
            }
        },
        asio::use_future);
}

// Producers on threads of their own, the consumer woken as their items come: each producer's
// items arrive in its order, none lost, none twice.
TEST(WorkQueue, KeepsEachProducersOrderAcrossThreads) {
    constexpr int producers = 4;
    constexpr int each = 20000;
    Runtime runtime(1, 1);
    auto queue = std::make_shared<WorkQueue<int>>();
    auto taken = consume(runtime, queue);
    settle(runtime);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([queue, p] {
            for (int i = 0; i < each; ++i) EXPECT_TRUE(queue->push(p * each + i));
        });
    }
    for (auto& thread : threads) thread.join();
    queue->close();
    ASSERT_TRUE(ready(taken));
    const std::vector<int> values = taken.get();
    ASSERT_EQ(values.size(), static_cast<std::size_t>(producers * each));
    std::vector<int> next(producers);
    for (int p = 0; p < producers; ++p) next[p] = p * each;
    for (const int value : values) {
        const int p = value / each;
        ASSERT_EQ(value, next[p]) << "producer " << p;
        ++next[p];
    }
}

// Closed, the queue takes nothing more; its consumer gets what waits, then none. Cleared, what
// waits is gone and the consumer waits on.
TEST(WorkQueue, ClosedItTakesNothingMoreAndItsConsumerEndsAfterWhatWaits) {
    Runtime runtime(1, 1);
    auto queue = std::make_shared<WorkQueue<int>>();
    EXPECT_TRUE(queue->push(1));
    EXPECT_TRUE(queue->push(2));
    EXPECT_EQ(queue->clear(), 2u);
    EXPECT_TRUE(queue->push(3));
    EXPECT_TRUE(queue->push(4));
    queue->close();
    EXPECT_TRUE(queue->closed());
    EXPECT_FALSE(queue->push(5));
    auto taken = consume(runtime, queue);
    ASSERT_TRUE(ready(taken));
    EXPECT_EQ(taken.get(), (std::vector<int>{3, 4}));
    // A consumer already waiting ends at the close.
    auto open = std::make_shared<WorkQueue<int>>();
    auto waiting = consume(runtime, open);
    settle(runtime);
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    open->close();
    ASSERT_TRUE(ready(waiting));
    EXPECT_TRUE(waiting.get().empty());
}

TEST(WorkQueue, ABoundedQueueRefusesBeyondItsLimit) {
    WorkQueue<int> queue(2);
    EXPECT_TRUE(queue.push(1));
    EXPECT_TRUE(queue.push(2));
    EXPECT_FALSE(queue.push(3));
    EXPECT_EQ(queue.try_next(), 1);
    EXPECT_TRUE(queue.push(4));
    EXPECT_EQ(queue.try_next(), 2);
    EXPECT_EQ(queue.try_next(), 4);
    EXPECT_EQ(queue.try_next(), std::nullopt);
}

// A wait that loses a race (`||`) takes nothing: the next item is the next wait's.
TEST(WorkQueue, ACancelledWaitTakesNothing) {
    Runtime runtime(1, 1);
    auto queue = std::make_shared<WorkQueue<int>>();
    auto raced = race_due_timer(runtime, queue->next());
    ASSERT_TRUE(ready(raced));
    EXPECT_EQ(raced.get(), 0u);
    EXPECT_TRUE(queue->push(7));
    queue->close();
    auto taken = consume(runtime, queue);
    ASSERT_TRUE(ready(taken));
    EXPECT_EQ(taken.get(), (std::vector<int>{7}));
}

// Storage that counts the threads inside it at once, and hands an item out in two parts, as
// the engine's runs accepted together leave one at a time.
struct Watched {
    struct Inside {
        explicit Inside(const Watched& w) : watched(w) {
            if (++watched.checks->inside > 1)
                watched.checks->overlapped = true;
        }
        ~Inside() { --watched.checks->inside; }
        const Watched& watched;
    };
    struct Checks {
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
    };

    void push_back(int value) {
        Inside in(*this);
        items.push_back(value);
        items.push_back(value);
    }
    bool empty() const {
        Inside in(*this);
        return items.empty();
    }
    std::size_t size() const {
        Inside in(*this);
        return items.size();
    }
    int take_front() {
        Inside in(*this);
        const int value = items.front();
        items.pop_front();
        return value;
    }

    std::deque<int> items;
    std::shared_ptr<Checks> checks = std::make_shared<Checks>();
};

// A status reads the waiting items under the queue's lock while a producer pushes and the
// consumer takes: each read sees a stretch of the queue as it was at one moment, and no two
// threads are ever inside the storage at once.
TEST(WorkQueue, AStatusReadsTheWaitingItemsUnderTheLock) {
    constexpr int total = 50000;
    Runtime runtime(1, 1);
    auto queue = std::make_shared<WorkQueue<int, Watched>>();
    const auto checks = queue->read([](const Watched& w) { return w.checks; });
    auto taken = consume(runtime, queue);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < total; ++i) queue->push(i);
        done = true;
    });
    int reads = 0;
    int oldest = 0;
    std::string broken;  // the first read that was not one moment's stretch
    while ((!done || reads == 0) && broken.empty()) {
        const std::vector<int> seen = queue->read([](const Watched& w) {
            Watched::Inside in(w);
            return std::vector<int>(w.items.begin(), w.items.end());
        });
        ++reads;
        if (seen.empty())
            continue;
        // Each value twice, in order; the front one may have lost its first part. Whole pairs
        // at the back: an odd count means it has.
        const int front = seen.front();
        const std::size_t half = seen.size() % 2;
        for (std::size_t k = 0; k < seen.size() && broken.empty(); ++k) {
            if (seen[k] != front + static_cast<int>((k + half) / 2))
                broken = "read " + std::to_string(reads) + ", item " + std::to_string(k);
        }
        if (front < oldest)
            broken = "read " + std::to_string(reads) + " went back";
        oldest = front;
    }
    producer.join();
    queue->close();
    EXPECT_EQ(broken, "");
    ASSERT_TRUE(ready(taken));
    const std::vector<int> values = taken.get();
    ASSERT_EQ(values.size(), static_cast<std::size_t>(2 * total));
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(values[2 * i], i);
        ASSERT_EQ(values[2 * i + 1], i);
    }
    EXPECT_FALSE(checks->overlapped);
}

// A consumer waiting when its runtime ends is destroyed with it, unresumed; an item that comes
// later resumes nothing and waits in the queue.
TEST(WorkQueue, AConsumerWaitingWhenItsRuntimeEndsIsDestroyedUnresumed) {
    auto gone = std::make_shared<std::promise<bool>>();
    auto ended = gone->get_future();
    auto queue = std::make_shared<WorkQueue<int>>();
    {
        Runtime runtime(1, 1);
        asio::co_spawn(
            runtime.executor(),
            [queue, gone]() -> asio::awaitable<void> {
                Witness witness{gone};
                (void)co_await queue->next();
                witness.resumed = true;
            },
            log_failure("test"));
        settle(runtime);
        runtime.stop();
        EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout);
    }
    ASSERT_TRUE(ready(ended));
    EXPECT_FALSE(ended.get());
    EXPECT_TRUE(queue->push(1));
    EXPECT_EQ(queue->try_next(), 1);
}

// The ends: copies of the sender are more senders; the queue closes for the receiver when the
// last goes, after what waits.
TEST(WorkQueueEnds, KeepOrderAndCloseWithTheLastSender) {
    Runtime runtime(1, 1);
    auto [sender, receiver] = make_work_queue<int>();
    auto copy = sender;
    EXPECT_TRUE(sender.send(1));
    EXPECT_TRUE(copy.send(2));
    EXPECT_EQ(receiver.clear(), 2u);
    EXPECT_TRUE(sender.send(3));
    std::promise<std::vector<std::optional<int>>> got;
    {
        auto moved = std::move(receiver);
        asio::co_spawn(
            runtime.executor(),
            [&got, r = std::move(moved)]() mutable -> asio::awaitable<void> {
                std::vector<std::optional<int>> out;
                out.push_back(co_await r.next());
                out.push_back(co_await r.next());
                out.push_back(co_await r.next());
                got.set_value(out);
            },
            log_failure("test"));
    }
    EXPECT_TRUE(sender.send(4));
    { auto gone = std::move(copy); }
    { auto gone = std::move(sender); }
    // 3 and 4, then nothing: every sender is gone.
    EXPECT_EQ(got.get_future().get(), (std::vector<std::optional<int>>{3, 4, std::nullopt}));
}

TEST(WorkQueueEnds, SendingFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_work_queue<int>();
    EXPECT_TRUE(sender.send(1));
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(sender.is_closed());
    EXPECT_FALSE(sender.send(2));
}

}  // namespace
