// The frame pipe: a connection's frames on their way to the routes, in the order read.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.hpp"
#include "service/frame_pipe.hpp"

using namespace brivol;
using namespace std::chrono_literals;

namespace {

// A frame that decodes, `size` bytes long (at least 40).
std::string frame_of(std::size_t i, std::size_t size = 40) {
    std::string frame = R"({"type":"run_action","data":{"id":")" + std::to_string(i);
    frame.append(size - std::min(size, frame.size() + 3), '.');
    return frame + "\"}}";
}

// Routes that record each relayed frame with the thread it was handled on. Until the gate
// opens, the frames handled off this thread wait in the relay.
struct Recorder {
    const std::thread::id reader = std::this_thread::get_id();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::mutex mutex;
    std::vector<std::string> handled;
    std::vector<std::thread::id> threads;
    std::shared_ptr<FrameRoutes> routes = std::make_shared<FrameRoutes>();

    Recorder() {
        routes->relay_to([this](std::string_view text) {
            if (std::this_thread::get_id() != reader)
                opened.wait();
            std::lock_guard lock(mutex);
            handled.emplace_back(text);
            threads.push_back(std::this_thread::get_id());
        });
    }
    void open() { gate.set_value(); }
};

// Waits, at most 10 s, until every frame handed to `pipe` has been handled.
bool drain(Runtime& runtime, const std::shared_ptr<FramePipe>& pipe) {
    auto drained = asio::co_spawn(
        runtime.session_executor(), [pipe]() -> asio::awaitable<void> { co_await pipe->drained(); },
        asio::use_future);
    return drained.wait_for(10s) == std::future_status::ready;
}

// Frames read after a wait and read from a burst, mixed: handled in the order read, those from
// the burst on the routing thread, the first (nothing before it) where it was read.
TEST(FramePipe, HandlesFramesInTheOrderReadWhereverTheyRun) {
    Runtime runtime(1, 1);
    Recorder recorder;
    recorder.open();
    auto pipe = std::make_shared<FramePipe>(runtime.routing_executor(), recorder.routes);
    constexpr std::size_t total = 3000;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < total; ++i) {
        expected.push_back(frame_of(i));
        pipe->route(expected.back(), i % 3 == 0);
    }
    ASSERT_TRUE(drain(runtime, pipe));
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.handled, expected);
    ASSERT_FALSE(recorder.threads.empty());
    EXPECT_EQ(recorder.threads.front(), std::this_thread::get_id());
}

// Where one frame runs: where it was read only when its read waited and nothing is left to
// route; else on the routing thread, after what was there before it.
TEST(FramePipe, AFrameReadAfterAWaitWithNothingLeftRunsWhereItWasRead) {
    struct Case {
        const char* what;
        bool busy;  // a frame before it is still being handled
        bool after_wait;
        bool inline_;
    };
    const Case cases[] = {
        {"after a wait, nothing left", false, true, true},
        {"from a burst, nothing left", false, false, false},
        {"after a wait, one left", true, true, false},
        {"from a burst, one left", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime runtime(1, 1);
        Recorder recorder;
        auto pipe = std::make_shared<FramePipe>(runtime.routing_executor(), recorder.routes);
        if (c.busy)
            pipe->push(frame_of(0));
        pipe->route(frame_of(1), c.after_wait);
        {
            std::lock_guard lock(recorder.mutex);
            EXPECT_EQ(recorder.handled.size(), c.inline_ ? 1u : 0u);
        }
        recorder.open();
        ASSERT_TRUE(drain(runtime, pipe));
        std::lock_guard lock(recorder.mutex);
        ASSERT_EQ(recorder.handled.size(), c.busy ? 2u : 1u);
        EXPECT_EQ(recorder.handled.back(), frame_of(1));
        EXPECT_EQ(recorder.threads.back() == std::this_thread::get_id(), c.inline_);
    }
}

// Full once the frames left to handle (the one being handled counts) reach either bound.
TEST(FramePipe, IsFullAtEitherBound) {
    struct Case {
        std::size_t frames;
        std::size_t size;
        bool full;
    };
    const Case cases[] = {
        {FramePipe::room_frames - 1, 64, false},
        {FramePipe::room_frames, 64, true},
        {2, FramePipe::room_bytes / 2 - 1, false},
        {2, FramePipe::room_bytes / 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.size << " bytes");
        Runtime runtime(1, 1);
        Recorder recorder;
        auto pipe = std::make_shared<FramePipe>(runtime.routing_executor(), recorder.routes);
        for (std::size_t i = 0; i < c.frames; ++i) pipe->push(frame_of(i, c.size));
        EXPECT_EQ(pipe->full(), c.full);
        recorder.open();
        ASSERT_TRUE(drain(runtime, pipe));
        EXPECT_FALSE(pipe->full());
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.handled.size(), c.frames);
    }
}

// A reader far ahead of the routing waits for room, then for the end of what it handed on; the
// frames are handled in the order read, none lost.
TEST(FramePipe, AReaderAheadWaitsForRoomAndEveryFrameIsHandledInOrder) {
    Runtime runtime(1, 1);
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    std::mutex mutex;
    std::vector<std::string> handled;
    auto routes = std::make_shared<FrameRoutes>();
    routes->relay_to([&](std::string_view text) {
        opened.wait();
        std::lock_guard lock(mutex);
        handled.emplace_back(text);
    });
    auto pipe = std::make_shared<FramePipe>(runtime.routing_executor(), routes);
    // Every seventh frame does not decode: it is dropped with its diagnostic line.
    const auto invalid = [](std::size_t i) { return i % 7 == 3; };
    const auto frame = [&](std::size_t i) {
        return R"({"type":"run_action","data":{"id":")" + std::to_string(i) + "\"}}" +
               (invalid(i) ? " x" : "");
    };
    const std::size_t total = FramePipe::room_frames + 10;
    std::promise<void> room;
    auto reader = [&]() -> asio::awaitable<void> {
        std::size_t i = 0;
        while (!pipe->full() && i < total) pipe->push(frame(i++));
        EXPECT_EQ(i, FramePipe::room_frames);
        co_await pipe->until_at_most(FramePipe::room_frames / 2, FramePipe::room_bytes);
        room.set_value();
        while (i < total) pipe->push(frame(i++));
        co_await pipe->drained();
    };
    testing::internal::CaptureStderr();
    auto done = asio::co_spawn(runtime.session_executor(), reader(), asio::use_future);
    auto room_made = room.get_future();
    EXPECT_EQ(room_made.wait_for(100ms), std::future_status::timeout);
    gate.set_value();
    ASSERT_EQ(room_made.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<std::size_t>(std::count(errors.begin(), errors.end(), '\n')),
              (total + 3) / 7);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < total; ++i)
        if (!invalid(i))
            expected.push_back(frame(i));
    std::lock_guard lock(mutex);
    EXPECT_EQ(handled, expected);
}

// What the frames start on the routing thread (a run's next step) takes its turn while a
// backlog is routed: it does not wait for the last frame.
TEST(FramePipe, WhatTheFramesStartTakesItsTurnDuringTheBacklog) {
    Runtime runtime(1, 1);
    auto routing = runtime.routing_executor();
    std::promise<void> gate;
    asio::post(routing, [opened = gate.get_future().share()] { opened.wait(); });
    std::size_t handled = 0;  // the routing thread's alone
    std::optional<std::size_t> ran_after;
    auto routes = std::make_shared<FrameRoutes>();
    routes->relay_to([&](std::string_view) {
        if (handled++ == 0)
            asio::post(routing, [&] { ran_after = handled; });
    });
    auto pipe = std::make_shared<FramePipe>(routing, routes);
    constexpr std::size_t total = 2000;
    for (std::size_t i = 0; i < total; ++i) pipe->push(frame_of(i));
    gate.set_value();
    ASSERT_TRUE(drain(runtime, pipe));
    EXPECT_EQ(handled, total);
    ASSERT_TRUE(ran_after.has_value());
    EXPECT_LT(*ran_after, total / 10);
}

}  // namespace
