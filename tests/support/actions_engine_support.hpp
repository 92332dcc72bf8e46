#pragma once

// An actions engine on a runtime of its own, with what it emits and sends recorded and a
// monotonic clock the test moves. What it sends goes through a real outgoing queue, taken out
// as the service connection would.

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
#include "service/sender.hpp"
#include "support/support.hpp"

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
        if (options.link) {
            auto queue = make_work_queue<ClientMessage>();
            own_end.emplace(queue.first);
            engine->set_service_sender(ServiceSender{std::move(queue.first), connected});
            asio::co_spawn(
                runtime.executor(),
                take_sent(this, std::make_unique<OutgoingReceiver>(std::move(queue.second))),
                [](const std::exception_ptr&) {});
        }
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
        auto future = asio::co_spawn(
            runtime.executor(),
            engine->execute_run(
                EngineRun{std::make_shared<const Action>(std::move(action)), std::move(event)}),
            asio::use_future);
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return "no end";
        return failure_of(future.get());
    }

    // The action started for its sample event as a live event starts it, nobody awaiting the
    // run: the failure its history entry records. The history must not be full yet.
    std::optional<std::string> start(Action action, LiveTrigger event) {
        const std::size_t before = engine->build_actions_status().history.size();
        engine->start_run(
            EngineRun{std::make_shared<const Action>(std::move(action)), std::move(event)});
        auto status = wait_history(before + 1);
        if (!status)
            return "no end";
        return status->history.front().error;
    }

    // The runtime stops first, then the engine goes: a queue worker still waiting is never
    // resumed, and goes with the runtime.
    ~EngineHarness() {
        runtime.stop();
        engine.reset();
    }

    // The engine never sends a sync request: the harness's own, behind everything sent before it,
    // tells that all of that has been taken out, or closes the queue.
    static asio::awaitable<void> take_sent(EngineHarness* h,
                                           std::unique_ptr<OutgoingReceiver> receiver) {
        for (;;) {
            auto message = co_await receiver->next();
            if (!message)
                co_return;
            std::lock_guard lock(h->mutex);
            if (std::holds_alternative<ClientMessage::Sync>(message->value)) {
                if (h->closing) {
                    receiver.reset();
                    h->closed = true;
                    h->changed.notify_all();
                    co_return;
                }
                ++h->marks_taken;
            } else {
                h->sent.push_back(std::move(*message));
                h->sent_at.push_back(std::chrono::steady_clock::now());
            }
            h->changed.notify_all();
        }
    }

    // Everything sent so far, once taken out of the queue.
    std::vector<ClientMessage> sent_messages() {
        std::unique_lock lock(mutex);
        if (own_end && !closing) {
            const std::size_t mark = ++marks_sent;
            own_end->send(ClientMessage{ClientMessage::Sync{}});
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return marks_taken >= mark; }));
        }
        return sent;
    }
    // Drops the queue's receiving end: what the engine sends from then on is refused.
    void close_queue() {
        std::unique_lock lock(mutex);
        closing = true;
        own_end->send(ClientMessage{ClientMessage::Sync{}});
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return closed; }));
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<ClientMessage> sent;
    std::vector<std::chrono::steady_clock::time_point> sent_at;  // when each was taken out
    std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(true);
    std::chrono::steady_clock::time_point now{};
    std::optional<OutgoingSender> own_end;
    std::size_t marks_sent = 0;
    std::size_t marks_taken = 0;
    bool closing = false;
    bool closed = false;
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
