#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/headless_host.hpp"
#include "support/memory.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

constexpr auto limit = std::chrono::seconds(10);

// A started headless shell with three more windows: the coach window shows the program's pages,
// a remote page and a sign-in window do not, so each batch costs two script evaluations.
struct EventShell {
    EventShell() : shell(AppContext{compiled_config(), nullptr}, dir.path) {
        EXPECT_TRUE(shell.host().start());
        auto& host = shell.host();
        host.on_loop([&] {
            WindowSpec coach;
            coach.label = "coach";
            EXPECT_TRUE(host.create_window(coach));
            WindowSpec remote;
            remote.label = "distant";
            remote.url = "https://example.com/page";
            EXPECT_TRUE(host.create_window(remote));
            EXPECT_TRUE(host.create_sign_in_window(
                {"login", "https://example.com/login", "Connexion", 800, 600, {"example.com"}}));
        });
    }
    // Runs `emit` within one main-loop iteration, then waits until an event that it emits last
    // has arrived; answers what arrived meanwhile and the evaluations it cost.
    std::pair<std::vector<EmittedEvent>, std::size_t> one_iteration(
        const std::function<void()>& emit) {
        auto& host = shell.host();
        const auto seen = host.events().size();
        const auto evaluations = host.script_evaluations();
        const EmittedEvent end{"end-" + std::to_string(++iterations), "null"};
        host.on_loop([&] {
            emit();
            shell.emit(end.event, end.payload);
        });
        EXPECT_TRUE(host.wait_for_event(end.event, limit));
        auto events = host.events();
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(seen));
        EXPECT_FALSE(events.empty());
        if (!events.empty()) {
            EXPECT_EQ(events.back(), end);
            events.pop_back();
        }
        return {events, host.script_evaluations() - evaluations};
    }
    int iterations = 0;
    TempDir dir;
    HeadlessShell shell;
};

// A state whose snapshot counts how often it was built.
struct Counter {
    std::atomic<int> value{0};
    std::atomic<int> builds{0};
    static StateBuilder builder(const std::shared_ptr<Counter>& self) {
        return state_builder(std::weak_ptr<Counter>(self), [](Counter& counter) {
            ++counter.builds;
            return std::to_string(counter.value.load());
        });
    }
};

}  // namespace

TEST(ShellEvents, OneIterationIsOneEvaluationPerAppWindow) {
    EventShell s;
    for (const int n : {1, 3, 1000}) {
        SCOPED_TRACE(testing::Message() << n << " events");
        std::vector<EmittedEvent> expected;
        for (int i = 0; i < n; ++i) expected.push_back({"server", std::to_string(i)});
        const auto [events, evaluations] = s.one_iteration([&] {
            for (const auto& e : expected) s.shell.emit(e.event, e.payload);
        });
        EXPECT_EQ(events, expected);
        EXPECT_EQ(evaluations, 2u);
    }
}

TEST(ShellEvents, SnapshotsAreBuiltOnDeliveryAndTheNewestReplacesThePending) {
    EventShell s;
    auto actions = std::make_shared<Counter>();
    auto speech = std::make_shared<Counter>();
    const auto [events, evaluations] = s.one_iteration([&] {
        s.shell.emit("server", "a");
        actions->value = 1;
        s.shell.emit_state("actions-status", actions->builder(actions));
        s.shell.emit("server", "b");
        s.shell.emit_state("tts-status", speech->builder(speech));
        actions->value = 2;
        s.shell.emit_state("actions-status", actions->builder(actions));
        s.shell.emit("server", "c");
        actions->value = 3;  // changed after its last emission, before the delivery
    });
    // Each snapshot in the place of its latest emission, with the state at delivery.
    const std::vector<EmittedEvent> expected = {{"server", "a"},
                                                {"server", "b"},
                                                {"tts-status", "0"},
                                                {"actions-status", "3"},
                                                {"server", "c"}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(evaluations, 2u);
    EXPECT_EQ(actions->builds, 1);
    EXPECT_EQ(speech->builds, 1);
    // A snapshot whose state is gone by then is not delivered.
    const auto [after_gone, _] = s.one_iteration([&] {
        s.shell.emit_state("tts-status", speech->builder(speech));
        speech.reset();
        s.shell.emit("server", "d");
    });
    EXPECT_EQ(after_gone, (std::vector<EmittedEvent>{{"server", "d"}}));
}

// A state of megabytes, changed on every frame of a storm, is built as often as its size allows
// while the small events around it keep their pace; the page still ends with the last state.
TEST(ShellEvents, ALargeStateIsBuiltAsOftenAsItsSizeAllows) {
    EventShell s;
    auto& host = s.shell.host();
    std::atomic<int> builds{0};
    std::atomic<int> value{0};
    std::atomic<int> shown{-1};
    std::atomic<int> small{0};
    constexpr std::size_t size = 256 * 1024;  // 250 ms of the allowance apart
    const auto builder = StateBuilder([&](std::string& payload) {
        ++builds;
        payload.assign(size, ' ');
        payload.replace(0, 12, std::to_string(value.load()));
        return true;
    });
    host.set_event_sink(
        [&](const EmittedEvent& e) {
            if (e.event == "queue")
                shown = std::stoi(e.payload);
            else
                ++small;
        },
        false);
    const auto start = std::chrono::steady_clock::now();
    constexpr int changes = 300;
    for (int i = 1; i <= changes; ++i) {
        value = i;
        s.shell.emit_state("queue", builder);
        s.shell.emit("server", std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto until = std::chrono::steady_clock::now() + limit;
    while ((shown != changes || small != changes) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shown, changes);
    EXPECT_EQ(small, changes);
    // Without the allowance, one build a batch: a batch every 16 ms at the most.
    EXPECT_LE(builds, static_cast<int>(elapsed / std::chrono::milliseconds(250)) + 2);
}

TEST(ShellEvents, EventsFromManyThreadsAllArriveInTheirOrder) {
    EventShell s;
    auto state = std::make_shared<Counter>();
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    const auto [events, evaluations] = s.one_iteration([&] {
        // The threads run while the loop is busy here: everything lands in the same batch.
        std::vector<std::thread> emitters;
        for (int t = 0; t < threads; ++t)
            emitters.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    s.shell.emit("server", std::to_string(t) + ":" + std::to_string(i));
                    ++state->value;
                    s.shell.emit_state("actions-status", state->builder(state));
                }
            });
        for (auto& emitter : emitters) emitter.join();
    });
    std::vector<int> next(threads, 0);
    std::size_t statuses = 0;
    for (const auto& e : events) {
        if (e.event == "actions-status") {
            ++statuses;
            EXPECT_EQ(e.payload, std::to_string(threads * per_thread));
            continue;
        }
        const auto colon = e.payload.find(':');
        const int t = std::stoi(e.payload.substr(0, colon));
        EXPECT_EQ(std::stoi(e.payload.substr(colon + 1)), next[t]++);
    }
    EXPECT_EQ(next, std::vector<int>(threads, per_thread));
    EXPECT_EQ(statuses, 1u);
    EXPECT_EQ(evaluations, 2u);
}

// Events that trickle in while the loop idles are gathered a frame at a time, not delivered
// one iteration each, and none is lost.
TEST(ShellEvents, ATrickleOfEventsIsDeliveredAFrameAtATime) {
    EventShell s;
    auto& host = s.shell.host();
    const auto seen = host.events().size();
    const auto evaluations = host.script_evaluations();
    constexpr int count = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        s.shell.emit("server", std::to_string(i));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    s.shell.emit("end", "null");
    ASSERT_TRUE(host.wait_for_event("end", limit));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    auto events = host.events();
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(seen));
    ASSERT_EQ(events.size(), static_cast<std::size_t>(count + 1));
    for (int i = 0; i < count; ++i) EXPECT_EQ(events[i].payload, std::to_string(i));
    // Batches are at least 16 ms apart; two windows show the program's pages.
    const auto frames = elapsed / std::chrono::milliseconds(16) + 1;
    EXPECT_LE(host.script_evaluations() - evaluations, static_cast<std::size_t>(2 * frames));
}

// A storm's payloads are freed between what outlives them (here a small block after each), so
// the allocator cannot hand their pages back as they go; once the events calm down, it does.
TEST(ShellEvents, AfterAStormTheFreedPagesGoBackOnceTheEventsCalmDown) {
    EventShell s;
    auto& host = s.shell.host();
    std::atomic<bool> ended{false};
    host.set_event_sink([&](const EmittedEvent& e) { ended = ended || e.event == "end"; }, false);
    constexpr int count = 10000;
    std::vector<std::unique_ptr<char[]>> kept;
    kept.reserve(count);
    // In one iteration, so that all of it waits for one delivery.
    host.on_loop([&] {
        for (int i = 0; i < count; ++i) {
            s.shell.emit("server", std::string(8 * 1024, 'x'));
            kept.push_back(std::make_unique<char[]>(32));
        }
        s.shell.emit("end", "null");
    });
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ended);
    const std::int64_t delivered = resident_bytes();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_GT(delivered, resident_bytes() + 16 * 1024 * 1024);
}

// The buffer of a storm's largest state is kept for the next one while the storm lasts; a storm
// that fell behind ends with a long queue whose state keeps it. Once the events calm down, it
// goes too.
TEST(ShellEvents, AStormsLargestStateGivesItsRoomBackOnceTheEventsCalmDown) {
    EventShell s;
    auto& host = s.shell.host();
    std::atomic<bool> ended{false};
    host.set_event_sink([&](const EmittedEvent& e) { ended = ended || e.event == "end"; }, false);
    auto queue = std::make_shared<int>(0);
    constexpr std::size_t state_size = 24 * 1024 * 1024;
    const std::int64_t before = resident_bytes();
    std::atomic<int> calm_work{0};
    host.on_loop([&] {
        s.shell.when_calm([&calm_work] { ++calm_work; });
        s.shell.emit_state(
            "queue", state_builder(std::weak_ptr<int>(queue),
                                   [](int&, std::string& out) { out.assign(state_size, 'x'); }));
        for (int i = 0; i < 10000; ++i) s.shell.emit("server", "1");
        s.shell.emit("end", "null");
    });
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ended);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_LT(resident_bytes(), before + static_cast<std::int64_t>(state_size / 3));
    EXPECT_EQ(calm_work, 1);  // once a storm, not at every later trim
}

TEST(Shell, WindowCallsOnAMissingLabelFail) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    ASSERT_TRUE(shell.host().start());
    const auto error = [](const auto& result) {
        return result ? std::string("ok") : result.error().message;
    };
    auto& host = shell.host();
    const auto errors = host.on_loop([&] {
        return std::vector<std::string>{
            error(host.unminimize("nope")),     error(host.show("nope")),
            error(host.set_focus("nope")),      error(host.close("nope")),
            error(host.destroy("nope")),        error(host.outer_position("nope")),
            error(host.inner_size("nope")),     error(host.scale_factor("nope")),
            error(host.is_minimized("nope")),   error(host.set_opacity("nope", 1)),
            error(host.start_dragging("nope")), error(host.on_window_event("nope", {})),
        };
    });
    for (const auto& e : errors) EXPECT_EQ(e, "window not found: nope");
    EXPECT_TRUE(host.dragged().empty());
    EXPECT_EQ(host.on_loop([&] { return error(host.start_dragging("main")); }), "ok");
    EXPECT_EQ(host.dragged(), std::vector<std::string>{"main"});
}

#if !defined(NDEBUG) || defined(BRIVOL_THREAD_CHECKS)
TEST(ShellDeathTest, WindowCallsOffTheMainThreadAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string method;
        std::function<void(WindowHost&)> call;
    };
    const Case cases[] = {
        {"has_window", [](WindowHost& h) { (void)h.has_window("main"); }},
        {"create_window", [](WindowHost& h) { (void)h.create_window(WindowSpec{}); }},
        {"set_opacity", [](WindowHost& h) { (void)h.set_opacity("main", 10); }},
        {"monitors", [](WindowHost& h) { (void)h.monitors(); }},
        {"start_dragging", [](WindowHost& h) { (void)h.start_dragging("main"); }},
        {"on_window_event", [](WindowHost& h) { (void)h.on_window_event("main", {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_DEATH(
            {
                TempDir dir;
                HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
                c.call(shell.host());
            },
            "WindowHost::" + c.method + " called off the main thread");
    }
}
#endif
