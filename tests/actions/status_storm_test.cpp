// The engine's "actions-status" on its way to the page in a storm of runs: built only when it is
// delivered, a large one no more often than its size allows, and the page left with the latest.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/engine.hpp"
#include "async/runtime.hpp"
#include "config.hpp"
#include "rules/triggers.hpp"
#include "shell/headless_host.hpp"
#include "support/actions_engine_support.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// What the page got of the status: each delivery's time and size, and the last payload.
struct PageStatus {
    struct Delivery {
        Clock::time_point at;
        std::size_t size = 0;
    };
    // A build of the status: when it began and ended, and its size.
    struct Build {
        Clock::time_point began, ended;
        std::size_t size = 0;
    };
    mutable std::mutex mutex;
    std::vector<Delivery> deliveries;
    std::vector<Build> built;  // those that wrote a payload
    std::string last;
};

// An engine on a runtime of its own whose statuses go to the page through the shell, as the
// setup step wires it; the emissions and the builds they led to are counted.
struct PagedEngine {
    PagedEngine() : shell(AppContext{compiled_config(), nullptr}, dir.path) {
        shell.host().set_event_sink(
            [this](const EmittedEvent& e) {
                if (e.event != "actions-status")
                    return;
                std::lock_guard lock(page.mutex);
                page.deliveries.push_back({Clock::now(), e.payload.size()});
                page.last = e.payload;
            },
            false);
        EXPECT_TRUE(shell.host().start());
        EngineOutputs outputs;
        outputs.emit_state = [this](std::string event, StateBuilder build) {
            ++emissions;
            shell.emit_state(std::move(event), StateBuilder([this, build](std::string& payload) {
                                 ++builds;
                                 const auto began = Clock::now();
                                 const bool built = build(payload);
                                 std::lock_guard lock(page.mutex);
                                 if (built)
                                     page.built.push_back({began, Clock::now(), payload.size()});
                                 return built;
                             }));
        };
        outputs.executor = runtime.executor();
        outputs.fast_pool = &runtime.fast_pool();
        outputs.slow_pool = &runtime.slow_pool();
        outputs.http_transfers = &runtime.http_transfers();
        outputs.http = std::make_shared<const HttpClient>();
        engine = std::make_shared<ActionsEngine>(std::move(outputs));
        engine->spawn_action_worker();
    }
    ~PagedEngine() {
        runtime.stop();
        engine.reset();
    }

    // `count` runs of the action, accepted one by one as a storm's events start them.
    void start(const Action& action, int count) {
        const auto shared = std::make_shared<const Action>(action);
        for (int i = 0; i < count; ++i)
            engine->start_run(EngineRun{shared, sample_live_trigger(action.trigger)});
    }

    // Whether, within `within`, no run is left and the page's last status is the engine's.
    bool page_ends_current(std::chrono::milliseconds within) {
        const auto until = Clock::now() + within;
        while (Clock::now() < until) {
            const auto status = engine->build_actions_status();
            if (status.running.empty() && status.queued.empty()) {
                std::lock_guard lock(page.mutex);
                if (page.last == engine->actions_status_json())
                    return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    TempDir dir;
    HeadlessShell shell;
    PageStatus page;
    std::atomic<int> emissions{0};
    std::atomic<int> builds{0};
    std::shared_ptr<ActionsEngine> engine;
    Runtime runtime{2, 1};  // last: stopped first
};

}  // namespace

// Thousands of runs at once, immediate and queued, make a status of megabytes that the page gets
// only now and then; once they have ended, the page shows the engine's state as it is.
TEST(ActionsStatusStorm, AStormThatFallsBehindLeavesThePageWithTheLatestStatus) {
    PagedEngine s;
    Action immediate = make_action("vite", {delay_step(300)});
    Action queued = make_action("file", {delay_step(1)});
    queued.queued = true;
    s.start(queued, 2000);
    s.start(immediate, 20000);
    ASSERT_TRUE(s.page_ends_current(60s));
    const auto status = s.engine->build_actions_status();
    EXPECT_EQ(status.history.size(), 30u);
    // Each run emits as it starts and as it ends, and each queued one once more as it is
    // accepted; a status is built only for what reaches the page.
    EXPECT_EQ(s.emissions, 2 * 22000 + 2000);
    std::lock_guard lock(s.page.mutex);
    EXPECT_EQ(s.builds, static_cast<int>(s.page.deliveries.size()));
    EXPECT_LT(s.page.deliveries.size(), 1000u);
}

// However many runs the status lists, the page is handed at most a MiB of it a second: the next
// status comes no sooner than a second per MiB of the last. With ten times the runs, the
// statuses are ten times larger and come ten times less often.
TEST(ActionsStatusStorm, StatusWorkPerEmissionStaysWithinThePace) {
    constexpr double bytes_per_second = 1024.0 * 1024;
    for (const int runs : {2000, 20000}) {
        SCOPED_TRACE(runs);
        PagedEngine s;
        s.start(make_action("vite", {delay_step(300)}), runs);
        ASSERT_TRUE(s.page_ends_current(60s));
        std::lock_guard lock(s.page.mutex);
        // Timed by the builds: a delivery may come late on a busy machine, the pace does not.
        const auto& b = s.page.built;
        ASSERT_GE(b.size(), 2u);
        std::size_t largest = 0;
        for (std::size_t i = 1; i < b.size(); ++i) {
            largest = std::max(largest, b[i - 1].size);
            const auto pace = std::chrono::duration<double>(static_cast<double>(b[i - 1].size) /
                                                            bytes_per_second);
            EXPECT_GE(b[i].began - b[i - 1].ended + 1ms, pace) << "build " << i;
        }
        // The storm's status lists the runs: its size grows with them, not its pace.
        EXPECT_GT(largest, static_cast<std::size_t>(runs) * 20);
    }
}
