// The service session's side of a live: a frame as it is read from the connection to its
// routing done (decoding, the relay through the shell's delivery to the page, the actions engine,
// the speech service, the TikTok account and the watcher's inputs) with frames arriving at 5,000
// a second in a live's usual mix, median and 99th percentile, and the rate the handling alone
// could keep up; and what an idle connected session holds in memory.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <stdlib.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "actions/engine.hpp"
#include "app/routes.hpp"
#include "async/runtime.hpp"
#include "json/record.hpp"
#include "live_frames.hpp"
#include "model/server_message.hpp"
#include "rules/triggers.hpp"
#include "service/account.hpp"
#include "service/connection.hpp"
#include "service/session.hpp"
#include "service/watch_inputs.hpp"
#include "shell/headless_host.hpp"
#include "speech/state.hpp"
#include "support/counting_new.hpp"
#include "support/fake_service.hpp"
#include "support/memory.hpp"
#include "support/temp_dir.hpp"

using brivol::testing_support::allocations;
using brivol::testing_support::resident_bytes;
using brivol::testing_support::TempDir;

namespace {

using namespace brivol;
using namespace std::chrono_literals;

std::string frame(ServerMessage message) {
    return json::to_json(message);
}

// A streamer's forty actions: gifts by id (the rose among them, with a cooldown), comment
// commands, follows, shares and goals; each a short step.
std::vector<Action> streamer_actions() {
    std::vector<Action> list;
    for (int i = 0; i < 40; ++i) {
        Action a;
        a.id = "action-" + std::to_string(i);
        a.name = "Action " + std::to_string(i);
        a.steps = {Step{Step::Delay{0}}};
        a.cooldown_secs = 5;
        a.trigger = bench::usual_trigger(i);
        if (i == 0)
            a.trigger.gift_ids = {5655};
        list.push_back(std::move(a));
    }
    return list;
}

std::string welcome_frame() {
    auto w = std::make_unique<Welcome>();
    w->email = "streamer@example.com";
    w->account = {7123456789, "streamer", "La Streameuse", "https://p16.example.com/a.jpeg"};
    w->overlay_base_url = "https://overlay.example.com";
    w->overlay_key = "k3y0v3rl4y";
    w->actions = streamer_actions();
    return frame(ServerMessage{ServerMessage::Welcome{std::move(w)}});
}

// A live's frames, with the service's live status now and then.
std::vector<std::string> session_frames() {
    std::vector<std::string> out;
    const auto live = bench::live_frames();
    for (std::size_t i = 0; i < live.size(); ++i) {
        out.push_back(live[i]);
        if (i % 20 == 0)
            out.push_back(
                R"({"type":"status","data":{"state":"connected","username":"streamer","room_id":"7345"}})");
    }
    return out;
}

TtsSettings speech_on() {
    TtsSettings s = normalize_tts_settings(TtsSettings{});
    s.enabled = true;
    return s;
}

// Waits until the runtime's routing thread has started: it takes and gives back tens of MiB to
// grow its arena first, which would count in any heap figure taken meanwhile.
void wait_for_routing(Runtime& runtime) {
    std::promise<void> ready;
    asio::post(runtime.routing_executor(), [&ready] { ready.set_value(); });
    ready.get_future().wait();
}

// The program's shell on the headless host, delivering its events as it does to the page; the
// page's side counts what reaches it.
class PageShell {
public:
    PageShell() : shell_(AppContext{compiled_config(), nullptr}, home_.path) {
        shell_.host().set_event_sink(
            [this](const EmittedEvent& e) {
                if (e.event == "server")
                    frames_.fetch_add(1, std::memory_order_relaxed);
                if (e.event == "actions-status")
                    last_status_ = e.payload;
            },
            false);
        auto started = shell_.host().start();
        if (!started)
            failure_ = started.error().message;
        wait_for_routing(shell_.runtime());
    }
    HeadlessShell& operator*() { return shell_; }
    const std::string& failure() const { return failure_; }
    // Waits up to ten seconds for `count` frames relayed as "server" to reach the page.
    bool wait_frames(std::uint64_t count) const {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (frames_.load() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        return frames_.load() == count;
    }
    std::uint64_t frames() const { return frames_.load(); }
    // The page's last "actions-status", read on the loop.
    std::string last_status() {
        return shell_.host().on_loop([this] { return last_status_; });
    }
    const std::filesystem::path& home() const { return home_.path; }

private:
    TempDir home_;
    std::string failure_;
    std::atomic<std::uint64_t> frames_{0};
    std::string last_status_;  // loop thread
    HeadlessShell shell_;      // last: its loop calls the sink until it goes
};

// Frames handed to the session's handling on a fixed schedule of 5,000 a second; each one's
// time runs from its scheduled arrival to its routing done, so a frame that waits behind a slow
// one counts its wait. What the frames emit goes through the shell's delivery to the page; the
// engine's runs go on in their own tasks; the speech queue is emptied between frames as the
// speech worker would. Besides the times, the rate the handling could keep up alone.
void BM_FrameToRoutingDoneAt5000PerSecond(benchmark::State& state) {
    PageShell page;
    if (!page.failure().empty()) {
        state.SkipWithError(page.failure().c_str());
        return;
    }
    HeadlessShell& shell = *page;
    EngineOutputs outputs;
    outputs.emit_state = state_emitter(shell);
    outputs.executor = shell.runtime().executor();
    outputs.fast_pool = &shell.runtime().fast_pool();
    auto engine = std::make_shared<ActionsEngine>(std::move(outputs));
    auto speech =
        std::make_shared<TtsState>(state_emitter(shell), spawn_audio_thread(), "", "", speech_on());
    auto account = std::make_shared<TikTokAccount>(
        page.home() / "session.json", Stored{{"s", "t"}, "streamer", "streamer@example.com"},
        std::make_shared<ProtectionKeys>(page.home() / "key", false));
    auto inputs = std::make_shared<WatchCell>(shell.runtime().executor());
    const FrameRoutes routes = make_frame_routes({.emit = emitter(shell),
                                                  .engine = engine,
                                                  .speech = speech,
                                                  .account = account,
                                                  .inputs = inputs});
    handle_service_frame(welcome_frame(), routes);

    const auto frames = session_frames();
    std::vector<bool> comment;  // the frames that the speech service reads out
    for (const auto& text : frames) {
        auto message = ServerMessage_from_json(text);
        if (!message) {
            state.SkipWithError(message.error().message.c_str());
            return;
        }
        const auto* trigger = std::get_if<ServerMessage::Trigger>(&message->value);
        comment.push_back(trigger &&
                          std::holds_alternative<LiveTrigger::Comment>(trigger->value.value));
    }
    std::vector<double> micros;  // from the scheduled arrival
    std::vector<double> busy;    // from the start of the handling
    micros.reserve(1 << 20);
    busy.reserve(1 << 20);
    std::uint64_t allocated = 0;
    std::uint64_t spoken = 0;
    std::uint64_t comments = 0;
    std::size_t next = 0;
    const auto period = std::chrono::nanoseconds(1s) / 5000;
    auto arrival = std::chrono::steady_clock::now();
    for (auto _ : state) {
        arrival += period;
        while (std::chrono::steady_clock::now() < arrival) {
        }
        const std::size_t index = next++ % frames.size();
        const std::string& text = frames[index];
        const auto before = allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        handle_service_frame(text, routes);
        const auto done = std::chrono::steady_clock::now();
        allocated += allocations.load(std::memory_order_relaxed) - before;
        micros.push_back(std::chrono::duration<double, std::micro>(done - arrival).count());
        busy.push_back(std::chrono::duration<double, std::micro>(done - start).count());
        comments += comment[index];
        while (speech->speech_queue().try_next()) ++spoken;
    }
    // Every frame reached the page, every comment the speech queue, and the roses started the
    // streamer's rose action.
    if (!page.wait_frames(micros.size() + 1)) {
        state.SkipWithError((std::to_string(micros.size() + 1) + " frames sent, " +
                             std::to_string(page.frames()) + " relayed to the page")
                                .c_str());
        return;
    }
    if (spoken != comments) {
        state.SkipWithError((std::to_string(comments) + " comments routed, " +
                             std::to_string(spoken) + " queued for speech")
                                .c_str());
        return;
    }
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (page.last_status() != engine->actions_status_json() ||
           !engine->build_actions_status().running.empty()) {
        if (std::chrono::steady_clock::now() > limit) {
            state.SkipWithError("the page did not get the engine's last status");
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
    const auto history = engine->build_actions_status().history;
    if (history.empty() || history.front().name != "Action 0" || history.front().error) {
        state.SkipWithError("the roses started no run of the rose action");
        return;
    }
    double busy_seconds = 0;
    for (double b : busy) busy_seconds += b / 1e6;
    std::sort(micros.begin(), micros.end());
    std::sort(busy.begin(), busy.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
    state.counters["handling_p50_us"] = busy[busy.size() / 2];
    state.counters["handling_p99_us"] = busy[busy.size() * 99 / 100];
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocated) / static_cast<double>(micros.size());
    state.counters["handling_frames_per_s"] = static_cast<double>(busy.size()) / busy_seconds;
}
BENCHMARK(BM_FrameToRoutingDoneAt5000PerSecond)->Iterations(50000)->UseRealTime();

// One connection to a loopback service with a real session, idle once connected (and again
// once the streamer's snapshot is routed): what the process holds more than before it started.
void BM_IdleConnectedSession(benchmark::State& state) {
    testing_support::FakeService service;
    PageShell page;
    if (!page.failure().empty()) {
        state.SkipWithError(page.failure().c_str());
        return;
    }
    Runtime runtime(2, 1);
    wait_for_routing(runtime);
    auto inputs = std::make_shared<WatchCell>(runtime.executor());
    auto connected = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver_end] = make_work_queue<ClientMessage>();
    auto receiver = std::make_shared<OutgoingReceiver>(std::move(receiver_end));
    EngineOutputs outputs;
    outputs.executor = runtime.executor();
    outputs.fast_pool = &runtime.fast_pool();
    auto engine = std::make_shared<ActionsEngine>(std::move(outputs));
    const EmitEvent emit = emitter(*page);
    auto routes = std::make_shared<const FrameRoutes>(
        make_frame_routes({.emit = emit, .engine = engine, .inputs = inputs}));
    const auto wait_until = [](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        return done();
    };

    for (auto _ : state) {
        malloc_trim(0);
        const std::int64_t rss_before = resident_bytes();
        const std::size_t heap_before = mallinfo2().uordblks;
        const auto allocs_before = allocations.load();
        ConnectionTask task;
        task.address = service.url();
        task.secret = std::string(64, 'a');
        task.options.device_id = [] { return std::optional<std::string>(std::string(64, 'd')); };
        task.inputs = inputs;
        task.connected = connected;
        task.hooks.emit = emit;
        task.hooks.drain_queue = [receiver] { receiver->clear(); };
        task.hooks.run_session = [routes, receiver,
                                  routing = runtime.routing_executor()](ServiceSocket socket) {
            return run_service_session(std::move(socket), routes, *receiver, routing);
        };
        spawn_service_connection(runtime.executor(), std::move(task));
        if (!wait_until([&] { return connected->load() && service.open_connections() == 1; })) {
            state.SkipWithError("no connection");
            break;
        }
        std::this_thread::sleep_for(200ms);
        malloc_trim(0);
        state.counters["connected_rss_kib"] =
            (static_cast<double>(resident_bytes()) - static_cast<double>(rss_before)) / 1024;
        state.counters["connected_heap_kib"] =
            (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heap_before)) / 1024;
        state.counters["connect_allocs"] = static_cast<double>(allocations.load() - allocs_before);
        if (!service.send_text(welcome_frame()) || !page.wait_frames(1)) {
            state.SkipWithError("the snapshot did not reach the page");
            break;
        }
        std::this_thread::sleep_for(200ms);
        malloc_trim(0);
        state.counters["with_snapshot_heap_kib"] =
            (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heap_before)) / 1024;
    }
    runtime.stop();
}
BENCHMARK(BM_IdleConnectedSession)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
