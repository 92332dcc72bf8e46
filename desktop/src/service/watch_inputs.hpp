#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "async/signal.hpp"
#include "model/server.hpp"

namespace brivol {

// What the watcher needs to know from the live service and the link with it.
struct WatchInputs {
    std::optional<std::string> username;
    std::optional<std::string> refusal;
    LiveStatus live_status;
    bool service_connected = false;
    bool operator==(const WatchInputs&) const = default;
};

// Every field equal, the live status's texts included.
bool WatchInputs_equals(const WatchInputs& a, const WatchInputs& b);

// The watcher-inputs cell: one value under a reader-writer lock, a version raised at each
// publication, and a wake-up for its one reader. Written by the connection task and the session.
class WatchCell {
public:
    explicit WatchCell(asio::any_io_executor executor)
        : WatchCell(std::make_shared<WakeSignal>(std::move(executor))) {}
    // `wake` is the reader's wake-up, which it may share with its other signals.
    explicit WatchCell(std::shared_ptr<WakeSignal> wake) : changed_(std::move(wake)) {}

    // A copy of the value and the version it belongs to.
    std::pair<WatchInputs, std::uint64_t> snapshot() const;
    // Whether the cell still holds `value`.
    bool holds(const WatchInputs& value) const;
    std::uint64_t version() const;

    // Applies `change` under the write lock; publishes (version + 1, wake-up) only when the
    // value changed. Answers whether it did. Any thread; never waits.
    bool update(const std::function<void(WatchInputs&)>& change);

    // The one reader: completes when the version differs from `seen` (at once if it does now);
    // false when the cell is closed.
    asio::awaitable<bool> changed(std::uint64_t seen);
    // Ends every wait for a change: the writing side is gone.
    void close();
    bool closed() const;

private:
    mutable std::shared_mutex mutex_;
    WatchInputs value_;
    std::uint64_t version_ = 0;
    bool closed_ = false;
    std::shared_ptr<WakeSignal> changed_;
};

// The one change operation of the cell.
inline bool update_watch_inputs(WatchCell& cell, const std::function<void(WatchInputs&)>& change) {
    return cell.update(change);
}

}  // namespace brivol
