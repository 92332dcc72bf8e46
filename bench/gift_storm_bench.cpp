// A gift storm on one queued action, through the whole program on the headless shell connected
// to the tests' fake live service: gift frames of 100 gifts each start the runs (the action's
// one step holds the queue worker, so every other run waits in the queue), then one later frame.
// Measured: from the first gift frame sent until that later frame is routed, until the page holds
// the status of the whole queue, the process's peak resident memory, and what the page heard:
// the "actions-status" events delivered and the script evaluations they came in. The peak is the
// process's: run one size per process (--benchmark_filter=/50000/).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "actions/engine.hpp"
#include "shell/headless_host.hpp"
#include "startup.hpp"
#include "support/fake_service.hpp"

namespace {

using namespace brivol;
using namespace std::chrono_literals;

const std::string welcome =
    R"({"type":"welcome","data":{"email":"ana@example.com","account":{"user_id":1,)"
    R"("username":"ana.b","nickname":"Ana","avatar":null},"profiles":[],"active_profile":0,)"
    R"("overlay_base_url":"","overlay_key":"k","like_counter":{},"likes":{},"actions":[{)"
    R"("id":"a1","name":"Pluie de roses","enabled":true,"queued":true,"trigger":{"kind":"gift"},)"
    R"("steps":[{"type":"delay","ms":600000}]}]}})";
const std::string gifts =
    R"({"type":"trigger","data":{"type":"gift","data":{"user":{"nickname":"Zoé","handle":"zoe",)"
    R"("user_id":7,"avatar":null},"gift_id":5655,"name":"Rose","diamonds":1,"new_gifts":100,)"
    R"("combo_total":100,"streakable":false,"combo_ended":true}}})";
const std::string pause_actions =
    R"({"type":"controls","data":{"actions_paused":true,"tts_paused":false,"alerts_paused":false}})";

// The largest resident size the process reached, in KiB.
double peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6));
    return 0;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void BM_GiftStormOnAQueuedAction(benchmark::State& state) {
    const auto runs = static_cast<int>(state.range(0));
    std::string pattern = (std::filesystem::temp_directory_path() / "brivol-XXXXXX").string();
    const std::filesystem::path home = ::mkdtemp(pattern.data());
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("BRIVOL_MINECRAFT_PORT", "0", 1);
    for (auto _ : state) {
        testing_support::FakeService service;
        ::setenv("BRIVOL_BACKEND_URL", service.url().c_str(), 1);
        HeadlessShell shell(AppContext{compiled_config(), nullptr}, home);
        install_app(shell);
        if (!shell.host().start() || !service.wait_for_open(1) || !service.send_text(welcome)) {
            state.SkipWithError("no connection");
            break;
        }
        auto engine = shell.state<ActionsEngine>();
        wait_until([&] { return !engine->actions()->empty(); }, 10s);
        const auto start = std::chrono::steady_clock::now();
        for (int sent = 0; sent < runs; sent += 100) service.send_text(gifts);
        service.send_text(pause_actions);
        if (!wait_until([&] { return engine->actions_paused(); }, 600s)) {
            state.SkipWithError("the later frame was never routed");
            break;
        }
        const auto routed = std::chrono::steady_clock::now();
        state.counters["later_frame_routed_s"] =
            std::chrono::duration<double>(routed - start).count();
        // The page ends with the state of the whole queue.
        const auto expected = ActionsStatus_to_json(engine->build_actions_status());
        wait_until(
            [&] {
                const auto events = shell.host().events();
                for (auto it = events.rbegin(); it != events.rend(); ++it)
                    if (it->event == "actions-status")
                        return it->payload == expected;
                return false;
            },
            600s);
        state.counters["page_current_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::size_t statuses = 0;
        for (const auto& e : shell.host().events()) statuses += e.event == "actions-status";
        state.counters["actions_status_delivered"] = static_cast<double>(statuses);
        state.counters["script_evaluations"] =
            static_cast<double>(shell.host().script_evaluations());
        state.counters["peak_rss_mib"] = peak_rss_kib() / 1024;
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_GiftStormOnAQueuedAction)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
