#include "async/waiting.hpp"

#include <algorithm>
#include <vector>

namespace brivol::detail {
namespace {

namespace asio = boost::asio;

class WaiterRegistry final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit WaiterRegistry(asio::execution_context& context) : service(context) {}

    void add(std::weak_ptr<Waiting> state) {
        std::lock_guard lock(mutex_);
        std::erase_if(states_, [](const auto& weak) { return weak.expired(); });
        states_.push_back(std::move(state));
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

    std::mutex mutex_;
    std::vector<std::weak_ptr<Waiting>> states_;
};

}  // namespace

void end_waiter_with(asio::execution_context& context, std::weak_ptr<Waiting> state) {
    asio::use_service<WaiterRegistry>(context).add(std::move(state));
}

}  // namespace brivol::detail
