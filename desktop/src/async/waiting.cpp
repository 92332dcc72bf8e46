#include "async/waiting.hpp"

#include <algorithm>
#include <vector>

namespace brivol::detail {
namespace {

class WaiterRegistry final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit WaiterRegistry(asio::execution_context& context) : service(context) {}

    void add(std::weak_ptr<Waiting> state) {
        std::lock_guard lock(mutex_);
        // Swept when it has doubled: a storm's thousands of sound ends waiting at once cost a
        // constant time each, not a pass over all the others.
        if (states_.size() >= next_sweep_) {
            std::erase_if(states_, [](const auto& weak) { return weak.expired(); });
            next_sweep_ = std::max<std::size_t>(min_sweep, 2 * states_.size());
        }
        states_.push_back(std::move(state));
    }

    void forget_ended() {
        std::lock_guard lock(mutex_);
        std::erase_if(states_, [](const auto& weak) { return weak.expired(); });
        states_.shrink_to_fit();
        next_sweep_ = std::max<std::size_t>(min_sweep, 2 * states_.size());
    }

private:
    void shutdown() override {
        std::vector<std::function<void()>>
            dropped;  // destroyed last: a task may take states with it
        std::lock_guard lock(mutex_);
        for (const auto& weak : states_) {
            if (auto state = weak.lock()) {
                std::lock_guard state_lock(state->mutex);
                if (auto waiter = state->take_waiter())
                    dropped.push_back(std::move(waiter));
            }
        }
        states_.clear();
    }

    static constexpr std::size_t min_sweep = 64;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Waiting>> states_;
    std::size_t next_sweep_ = min_sweep;
};

}  // namespace

void end_waiter_with(asio::execution_context& context, std::weak_ptr<Waiting> state) {
    asio::use_service<WaiterRegistry>(context).add(std::move(state));
}

void forget_ended_waiters(asio::execution_context& context) {
    if (asio::has_service<WaiterRegistry>(context))
        asio::use_service<WaiterRegistry>(context).forget_ended();
}

}  // namespace brivol::detail
