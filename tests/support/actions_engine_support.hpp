#pragma once

// An actions engine on a runtime of its own, with what it emits and sends recorded and a
// monotonic clock the test moves.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "actions/engine.hpp"
#include "async/runtime.hpp"
#include "model/client_message.hpp"

namespace brivol::testing_support {

struct EngineHarness {
    struct Options {
        bool link = true;
        std::chrono::milliseconds http_limit{10000};
        std::filesystem::path sounds;
        AudioSender audio;
    };

    EngineHarness() : EngineHarness(Options{}) {}
    explicit EngineHarness(Options options) {
        EngineOutputs outputs;
        // Each status is built at once, as if delivered at once.
        outputs.emit_state = [this](std::string event, StateBuilder build) {
            auto payload = build();
            std::lock_guard lock(mutex);
            events.emplace_back(std::move(event), payload.value_or("(gone)"));
            changed.notify_all();
        };
        outputs.executor = runtime.executor();
        outputs.fast_pool = &runtime.fast_pool();
        outputs.slow_pool = &runtime.slow_pool();
        outputs.http_transfers = &runtime.http_transfers();
        outputs.sounds = SoundLibrary{options.audio, options.sounds, nullptr};
        outputs.http = std::make_shared<const HttpClient>(
            HttpClientSettings{.user_agent = "", .time_limit = options.http_limit});
        outputs.monotonic_now = [this] {
            std::lock_guard lock(mutex);
            return now;
        };
        outputs.wall_ms = [] { return std::int64_t{1700000000000}; };
        engine = std::make_shared<ActionsEngine>(std::move(outputs));
        engine->spawn_action_worker();
        if (options.link)
            engine->set_service_link(
                [this](ClientMessage message) {
                    std::lock_guard lock(mutex);
                    sent.push_back(std::move(message));
                    sent_at.push_back(std::chrono::steady_clock::now());
                    changed.notify_all();
                    return accept.load();
                },
                connected);
    }

    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex);
        now += by;
    }

    // The status once `done` holds for it (checked at each emission), at most `within`.
    std::optional<ActionsStatus> wait_status(
        const std::function<bool(const ActionsStatus&)>& done,
        std::chrono::milliseconds within = std::chrono::seconds(15)) {
        std::unique_lock lock(mutex);
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            // An emission while the status is built outside the lock is not missed.
            const std::size_t seen = events.size();
            lock.unlock();
            auto status = engine->build_actions_status();
            lock.lock();
            if (done(status))
                return status;
            if (!changed.wait_until(lock, deadline, [&] { return events.size() != seen; }))
                return std::nullopt;
        }
    }
    std::optional<ActionsStatus> wait_history(std::size_t n) {
        return wait_status([n](const ActionsStatus& s) { return s.history.size() >= n; });
    }

    // execute_run of the action with its sample event, awaited.
    std::optional<std::string> run(Action action, LiveTrigger event) {
        auto future = boost::asio::co_spawn(
            runtime.executor(),
            engine->execute_run(
                EngineRun{std::make_shared<const Action>(std::move(action)), std::move(event)}),
            boost::asio::use_future);
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return "no end";
        return future.get();
    }

    // The runtime stops first, then the engine goes: a queue worker still waiting is never
    // resumed, and goes with the runtime.
    ~EngineHarness() {
        runtime.stop();
        engine.reset();
    }

    std::vector<ClientMessage> sent_messages() {
        std::lock_guard lock(mutex);
        return sent;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<ClientMessage> sent;
    std::vector<std::chrono::steady_clock::time_point> sent_at;
    std::atomic<bool> accept{true};
    std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(true);
    std::chrono::steady_clock::time_point now{};
    std::shared_ptr<ActionsEngine> engine;
    Runtime runtime{3, 4};  // last: stopped first, while what its tasks use is still there
};

inline Step delay_step(std::uint32_t ms) {
    return Step{Step::Delay{ms}};
}

inline Action make_action(std::string id, std::vector<Step> steps,
                          TriggerKind kind = TriggerKind::Follow) {
    Action action;
    action.id = id;
    action.name = std::move(id);
    action.trigger.kind = kind;
    action.steps = std::move(steps);
    return action;
}

}  // namespace brivol::testing_support
