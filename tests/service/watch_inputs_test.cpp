#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <future>

#include "async/runtime.hpp"
#include "service/watch_inputs.hpp"

using namespace brivol;

namespace {

LiveStatus connected(std::string user, std::string room) {
    return {LiveStatus::Connected{std::move(user), std::move(room)}};
}
LiveStatus connecting(std::string user) {
    return {LiveStatus::Connecting{std::move(user)}};
}

TEST(WatchInputs, StartsEmptyAtVersionZero) {
    asio::io_context io;
    WatchCell cell(io.get_executor());
    const auto [value, version] = cell.snapshot();
    EXPECT_EQ(version, 0u);
    EXPECT_FALSE(value.username);
    EXPECT_FALSE(value.refusal);
    EXPECT_TRUE(std::holds_alternative<LiveStatus::Disconnected>(value.live_status.value));
    EXPECT_FALSE(value.service_connected);
}

TEST(WatchInputs, PublishesOnlyChanges) {
    using Change = std::function<void(WatchInputs&)>;
    struct Case {
        const char* what;
        Change change;
        bool published;
    };
    const Case cases[] = {
        {"welcome with a name", [](auto& v) { v.username = "ana"; }, true},
        {"the same welcome", [](auto& v) { v.username = "ana"; }, false},
        {"refusal", [](auto& v) { v.refusal = "Non."; }, true},
        {"the same refusal", [](auto& v) { v.refusal = "Non."; }, false},
        {"another refusal", [](auto& v) { v.refusal = "Toujours non."; }, true},
        {"connecting keeps the refusal", [](auto& v) { v.live_status = connecting("ana"); }, true},
        {"connected clears it",
         [](auto& v) {
             v.live_status = connected("ana", "1");
             v.refusal.reset();
         },
         true},
        {"another room", [](auto& v) { v.live_status = connected("ana", "2"); }, true},
        {"the same room", [](auto& v) { v.live_status = connected("ana", "2"); }, false},
        {"link down, live dropped",
         [](auto& v) {
             v.service_connected = false;
             v.live_status = LiveStatus{};
         },
         true},
        {"logged out",
         [](auto& v) {
             v.username.reset();
             v.live_status = LiveStatus{};
         },
         true},
        {"logged out again",
         [](auto& v) {
             v.username.reset();
             v.live_status = LiveStatus{};
         },
         false},
    };
    asio::io_context io;
    WatchCell cell(io.get_executor());
    std::uint64_t version = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(update_watch_inputs(cell, c.change), c.published);
        version += c.published ? 1 : 0;
        EXPECT_EQ(cell.version(), version);
    }
    const auto [value, seen] = cell.snapshot();
    EXPECT_EQ(value.refusal, std::nullopt);
    EXPECT_TRUE(cell.holds(value));
}

TEST(WatchInputs, AChangeWhileBusyIsNotLost) {
    Runtime runtime(1, 1);
    auto cell = std::make_shared<WatchCell>(runtime.executor());
    const auto seen = cell->snapshot().second;
    cell->update([](auto& v) { v.username = "ana"; });
    std::promise<bool> woke;
    asio::co_spawn(
        runtime.executor(),
        [cell, seen, &woke]() -> asio::awaitable<void> {
            woke.set_value(co_await cell->changed(seen));
        },
        log_failure("test"));
    EXPECT_TRUE(woke.get_future().get());
    // Closing ends the next wait.
    std::promise<bool> ended;
    const auto now = cell->version();
    asio::co_spawn(
        runtime.executor(),
        [cell, now, &ended]() -> asio::awaitable<void> {
            ended.set_value(co_await cell->changed(now));
        },
        log_failure("test"));
    cell->close();
    EXPECT_FALSE(ended.get_future().get());
}

}  // namespace
