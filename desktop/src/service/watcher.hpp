#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "async/signal.hpp"
#include "model/tiktok.hpp"
#include "platform/http.hpp"
#include "service/outgoing.hpp"
#include "service/pace.hpp"
#include "service/watch_inputs.hpp"
#include "shell/command.hpp"

namespace brivol {

class ElasticPool;

class TikTokAccount;

// The watcher's published state, read by "live_watch" and the TikTok login.
struct LiveWatchState {
    mutable std::mutex mutex;
    LiveWatch value;
    LiveWatch get() const {
        std::lock_guard lock(mutex);
        return value;
    }
};

// The check-now signal: one pending request kept until the watcher takes it; more add nothing.
class CheckNow {
public:
    explicit CheckNow(std::shared_ptr<WakeSignal> wake) : wake_(std::move(wake)) {}
    void raise() {  // any thread; never blocks
        pending_.store(true);
        wake_->notify();
    }
    bool take() { return pending_.exchange(false); }

private:
    std::atomic<bool> pending_{false};
    std::shared_ptr<WakeSignal> wake_;
};

// The live watcher's shared record ("watcher"): its inputs cell, the check-now wake-up and
// the state last published. Closing the cell when it goes ends the watcher.
class WatcherHandle {
public:
    static constexpr std::string_view record_key = "watcher";  // its key in commands' errors
    explicit WatcherHandle(asio::any_io_executor executor);
    ~WatcherHandle();
    WatcherHandle(const WatcherHandle&) = delete;
    WatcherHandle& operator=(const WatcherHandle&) = delete;

    // The watcher's one wake-up, shared by its inputs and check-now.
    const std::shared_ptr<WakeSignal> wake;
    const std::shared_ptr<WatchCell> inputs;
    const std::shared_ptr<CheckNow> check_now;
    const std::shared_ptr<LiveWatchState> current;
};

// The answer of one room check.
struct RoomCheck {
    enum class Kind { NotFound, Failed, Answered };
    Kind kind = Kind::Failed;
    bool is_live = false;
    bool operator==(const RoomCheck&) const = default;
};

// The address of the room check of `username` on TikTok's web host `base`.
std::string room_check_url(std::string_view base, std::string_view username);
// What TikTok's answer says: a transport failure, an error status or an unusable body fails.
RoomCheck room_check_of(const Result<HttpResponse>& reply);
// Blocking: the request with its browser headers, then its reading.
RoomCheck check_room(const HttpClient& http, std::string_view base, std::string_view username);

// The compact JSON of a state; publication compares, stores and emits under the state's mutex.
void emit_live_watch(LiveWatchState& state, const LiveWatch& value,
                     const std::function<void(std::string, std::string)>& emit);

// What the watcher task holds for its whole life.
struct WatcherTask {
    std::function<void(std::string event, std::string payload)> emit;
    std::shared_ptr<TikTokAccount> account;
    OutgoingSender outgoing;
    std::shared_ptr<WakeSignal> wake;
    std::shared_ptr<WatchCell> inputs;
    std::shared_ptr<CheckNow> check_now;
    std::shared_ptr<LiveWatchState> current;
    // A room check, run away from the runtime's workers.
    std::function<asio::awaitable<RoomCheck>(std::string username)> check;
    TaskPace pace;
    // Wall-clock milliseconds since 1970 (0 before it).
    std::function<std::uint64_t()> wall_ms;
};

// The wait after the n-th connect request in a row: 30 s doubled each time, 300 s from the fifth.
std::chrono::seconds connect_backoff(std::uint32_t attempts);

// The task body; ends when the inputs cell is closed.
asio::awaitable<void> run_watcher(WatcherTask task);

// A room check with the watcher's client (15 s, no user agent) on `slow` (the runtime's slow
// pool), against `base`.
std::function<asio::awaitable<RoomCheck>(std::string)> room_checker(
    ElasticPool& slow, std::string base = "https://www.tiktok.com");

// Starts the task on `executor` and returns at once.
void spawn_watcher(asio::any_io_executor executor, WatcherTask task);

// Commands on the record "watcher"; main thread.
Result<LiveWatch> live_watch(Invocation& invocation, std::shared_ptr<WatcherHandle> watcher);
Result<void> live_check_now(Invocation& invocation, std::shared_ptr<WatcherHandle> watcher);

}  // namespace brivol
