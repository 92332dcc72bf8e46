// A sound step while webhooks wait on a server that never answers: the time from the step's
// start to its end (wait false), alone and with eight such webhooks in flight, median and
// slowest of the steps. The runtime has the program's sizes, the webhook client its 10 s limit.
// Run with SDL_AUDIODRIVER=dummy (the default here) so that no sound device is needed.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/engine.hpp"
#include "async/runtime.hpp"
#include "rules/triggers.hpp"
#include "sounds/audio.hpp"
#include "support/http_fake.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace brivol;
using testing_support::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

Action action_of(std::string id, Step step) {
    Action action;
    action.id = id;
    action.name = std::move(id);
    action.trigger.kind = TriggerKind::Follow;
    action.steps = {std::move(step)};
    return action;
}

void sound_step_with_webhooks(benchmark::State& state, std::size_t webhooks) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    TempDir folder;
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "'sine=frequency=440:sample_rate=48000:duration=0.2' '" +
        (folder.path / "Ding.wav").string() + "'";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    testing_support::SilentHttpServer silent;
    Runtime runtime;  // the program's sizes
    EngineOutputs outputs;
    outputs.emit_state = [](std::string, StateBuilder) {};
    outputs.executor = runtime.executor();
    outputs.fast_pool = &runtime.fast_pool();
    outputs.slow_pool = &runtime.slow_pool();
    outputs.http_transfers = &runtime.http_transfers();
    outputs.sounds = SoundLibrary{spawn_audio_thread(), folder.path, nullptr};
    outputs.http = std::make_shared<const HttpClient>(
        HttpClientSettings{.user_agent = "", .time_limit = std::chrono::seconds(10)});
    auto engine = std::make_shared<ActionsEngine>(std::move(outputs));
    Trigger on_follow;
    on_follow.kind = TriggerKind::Follow;
    const LiveTrigger follow = sample_live_trigger(on_follow);
    const auto hook = std::make_shared<const Action>(
        action_of("hook", Step{Step::Webhook{silent.base() + "/hook"}}));
    const auto sound = std::make_shared<const Action>(
        action_of("sound", Step{Step::Sound{"Ding.wav", 100, false}}));
    // Webhooks in flight: each waits for its 10 s limit; one that has ended is replaced before
    // the next step, so that every step runs beside `webhooks` of them.
    std::vector<std::future<Result<void>>> pending;
    std::size_t sent = 0;
    const auto in_flight = [&] {
        return static_cast<std::size_t>(std::count_if(pending.begin(), pending.end(), [](auto& f) {
            return f.wait_for(0s) != std::future_status::ready;
        }));
    };
    // Why the webhooks are not all waiting on the server, or none.
    const auto top_up = [&]() -> std::optional<std::string> {
        for (auto& run : pending)
            if (run.wait_for(0s) == std::future_status::ready) {
                if (run.get())
                    return std::string("a webhook to a server that never answers succeeded");
                run = {};
            }
        std::erase_if(pending, [](const auto& run) { return !run.valid(); });
        while (pending.size() < webhooks) {
            pending.push_back(asio::co_spawn(runtime.executor(),
                                             engine->execute_run(EngineRun{hook, follow}),
                                             asio::use_future));
            ++sent;
        }
        if (!silent.wait_accepted(sent, 10s))
            return std::string("the webhooks did not reach the server");
        return std::nullopt;
    };
    std::vector<double> millis;
    for (auto _ : state) {
        // A step during which a webhook reached its limit is taken again.
        std::optional<double> taken;
        for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
            if (auto wrong = top_up()) {
                state.SkipWithError(wrong->c_str());
                break;
            }
            const auto start = std::chrono::steady_clock::now();
            auto played =
                asio::co_spawn(runtime.executor(), engine->execute_run(EngineRun{sound, follow}),
                               asio::use_future);
            if (auto done = played.get(); !done) {
                state.SkipWithError(("the sound step failed: " + done.error().message).c_str());
                break;
            }
            const auto end = std::chrono::steady_clock::now();
            if (in_flight() == webhooks)
                taken = std::chrono::duration<double>(end - start).count();
        }
        if (!taken) {
            if (!state.error_occurred())
                state.SkipWithError("the webhooks kept ending during the sound step");
            break;
        }
        millis.push_back(*taken * 1000);
        state.SetIterationTime(*taken);
    }
    if (!millis.empty()) {
        std::sort(millis.begin(), millis.end());
        state.counters["sound_step_median_ms"] = millis[millis.size() / 2];
        state.counters["sound_step_max_ms"] = millis.back();
    }
    runtime.stop();
}

void BM_SoundStepAlone(benchmark::State& state) {
    sound_step_with_webhooks(state, 0);
}
BENCHMARK(BM_SoundStepAlone)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SoundStepWithEightSilentWebhooks(benchmark::State& state) {
    sound_step_with_webhooks(state, 8);
}
BENCHMARK(BM_SoundStepWithEightSilentWebhooks)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
