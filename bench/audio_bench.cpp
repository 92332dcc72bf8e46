// Audio and speech costs: decode and mix CPU per second of audio with eight sounds playing
// (bytes, library sounds on their first play, and again from the cache), the time from a routed
// comment to its sound starting on the device (warm stand-in engine),
// and the memory of the process with both audio threads idle. Run with SDL_AUDIODRIVER=dummy
// (the default here) so that no sound device is needed.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sounds/audio.hpp"
#include "speech/engine.hpp"
#include "speech/state.hpp"
#include "support/pulse_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace brivol;
using testing_support::TempDir;
namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A sound made by ffmpeg: `seconds` of a tone in the given container.
std::string tone(const fs::path& folder, const std::string& name, double seconds) {
    const auto path = folder / name;
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "'sine=frequency=440:sample_rate=44100:duration=" +
        std::to_string(seconds) + "' -ac 2 '" + path.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    return read_all(path);
}

// CPU time of the threads that decode and mix: the audio threads ("audio") and SDL's device
// threads ("SDLAudio..."), from the scheduler's nanosecond counters.
double audio_cpu_seconds() {
    double total = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != "audio" && !comm.starts_with("SDLAudio"))
            continue;
        double on_cpu = 0;
        std::ifstream(task.path() / "schedstat") >> on_cpu;
        total += on_cpu / 1e9;
    }
    return total;
}

double resident_mib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

template <class Awaitable>
auto run(asio::io_context& io, Awaitable a) {
    auto future = asio::co_spawn(io, std::move(a), asio::use_future);
    io.restart();
    io.run();
    return future.get();
}

// The resident memory of the process once both audio threads have started and sit idle
// (first, before any other benchmark has loaded the audio libraries' data).
void BM_IdleAudioThreadsMemory(benchmark::State& state) {
    const double before = resident_mib();
    AudioSender first = spawn_audio_thread();
    AudioSender second = spawn_audio_thread();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto _ : state) benchmark::DoNotOptimize(resident_mib());
    state.counters["resident_mib"] = resident_mib();
    state.counters["added_mib"] = resident_mib() - before;
}
BENCHMARK(BM_IdleAudioThreadsMemory)->Iterations(1);

// Eight sounds (mp3, ogg, flac, wav, m4a) mixed for ten seconds, long enough for the steady
// state to dominate each sound's opening; the counter is the CPU time of the audio threads per
// second of audio, in percent of one core. Arg 0: files played as bytes, decoded as they play
// (speech, previews); 1: library sounds played for the first time, decoded and kept; 2: the
// same sounds played again from the thread's cache.
void BM_DecodeAndMixEightSounds(benchmark::State& state) {
    const auto mode = state.range(0);
    TempDir folder;
    constexpr double seconds = 10;
    std::vector<std::string> sounds;
    for (const char* name :
         {"a.mp3", "b.ogg", "c.flac", "d.wav", "e.m4a", "f.mp3", "g.ogg", "h.wav"}) {
        sounds.push_back(tone(folder.path, name, seconds));
        if (sounds.back().empty()) {
            state.SkipWithError((std::string("ffmpeg made no ") + name).c_str());
            return;
        }
    }
    AudioSender audio = spawn_audio_thread();
    asio::io_context io;
    int round = 0;
    // Library sounds under names never played before, or the same names again.
    const auto stored = [&](bool fresh) {
        if (fresh)
            ++round;
        std::vector<std::shared_ptr<StoredSound>> out;
        for (std::size_t i = 0; i < sounds.size(); ++i)
            out.push_back(make_stored_sound(
                SoundKey{std::to_string(round) + "-" + std::to_string(i), 1, i, 0, 0}, sounds[i]));
        return out;
    };
    // Why a sound did not play to its end, or none.
    const auto play_all = [&](const std::vector<std::shared_ptr<StoredSound>>& library) {
        std::vector<std::future<Result<void>>> playing;
        for (std::size_t i = 0; i < sounds.size(); ++i)
            playing.push_back(asio::co_spawn(io,
                                             library.empty()
                                                 ? play_sound(audio, sounds[i], 0.1f, true)
                                                 : play_sound(audio, library[i], 0.1f, true),
                                             asio::use_future));
        io.restart();
        io.run();
        std::optional<std::string> failed;
        for (std::size_t i = 0; i < playing.size(); ++i)
            if (auto played = playing[i].get(); !played && !failed)
                failed = "sound " + std::to_string(i) + ": " + played.error().message;
        return failed;
    };
    // The device opens, and the thread's sample memory is first touched, outside the count.
    if (auto failed =
            play_all(mode == 0 ? std::vector<std::shared_ptr<StoredSound>>{} : stored(true))) {
        state.SkipWithError(failed->c_str());
        return;
    }
    if (mode == 1)
        audio.cache()->clear();
    double cpu = 0;
    double audio_seconds = 0;
    for (auto _ : state) {
        auto library = mode == 0 ? std::vector<std::shared_ptr<StoredSound>>{} : stored(mode == 1);
        const double before = audio_cpu_seconds();
        if (auto failed = play_all(library)) {
            state.SkipWithError(failed->c_str());
            break;
        }
        cpu += audio_cpu_seconds() - before;
        audio_seconds += seconds;
        state.PauseTiming();
        if (mode == 1)
            audio.cache()->clear();
        state.ResumeTiming();
    }
    state.SetLabel(mode == 0 ? "bytes" : mode == 1 ? "first play" : "cached play");
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / audio_seconds;
    state.counters["cache_mib"] = static_cast<double>(audio.cache()->bytes()) / (1 << 20);
}
BENCHMARK(BM_DecodeAndMixEightSounds)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// A comment routed to the speech service until its sound has started on the device: the
// reading rules, the queue, synthesis by the warm stand-in engine (espeak-ng) and the start of
// playback.
void BM_CommentToFirstSample(benchmark::State& state) {
    TempDir folder;
    const fs::path speech = folder.path / "tts";
    fs::create_directories(engine_exe_path(speech).parent_path());
    fs::copy_file(BRIVOL_FAKE_PIPER, engine_exe_path(speech));
    fs::create_directories(speech / "voices");
    std::ofstream(model_path(speech, "fr_FR-siwis-medium")) << "model";
    std::ofstream(model_config_path(speech, "fr_FR-siwis-medium")) << "{}";
    TtsSettings settings;
    settings.enabled = true;
    TtsState tts(nullptr, spawn_audio_thread(), folder.path / "tts.json", speech, settings);
    asio::io_context io;
    const auto p = voice_parameters({});
    // Why the queued comment was not heard, or none.
    const auto speak_front = [&]() -> std::optional<std::string> {
        auto entry = tts.speech_queue().try_next();
        if (!entry)
            return "the comment was not queued";
        auto wav = synthesize(tts.speech_engine_slot(), speech, *p.entry, p.speaker, p.length_scale,
                              p.pitch_factor, entry->text);
        if (!wav)
            return "synthesis: " + wav.error().message;
        if (auto played = run(io, play_sound(tts.speech_output(), std::move(*wav), 0.0f, false));
            !played)
            return "playback: " + played.error().message;
        return std::nullopt;
    };
    TriggerUser viewer;
    viewer.nickname = "Léa";
    viewer.handle = "lea";
    viewer.user_id = 7;
    // Warms the engine and the device.
    tts.on_comment(viewer, "Bonjour");
    if (auto failed = speak_front())
        state.SkipWithError(failed->c_str());
    for (auto _ : state) {
        tts.on_comment(viewer, "Salut tout le monde");
        if (auto failed = speak_front()) {
            state.SkipWithError(failed->c_str());
            break;
        }
        state.PauseTiming();
        stop_sounds(tts.speech_output());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CommentToFirstSample)->Iterations(20)->Unit(benchmark::kMillisecond);

// From a sound step's play to its first sample at the sink of a real PulseAudio daemon: the
// program's first sound (arg 0), and the first sound after the daemon was killed and started
// again while the thread's output was open (arg 1). Skipped without pulseaudio.
void BM_FirstSoundAfterServerRestart(benchmark::State& state) {
    const bool restart = state.range(0) == 1;
    TempDir folder;
    testing_support::PulseServer server;
    if (!server.failure().empty()) {
        state.SkipWithError(server.failure().c_str());
        return;
    }
    const std::string sound = tone(folder.path, "short.wav", 0.3);
    asio::io_context io;
    std::vector<double> figures;
    for (auto _ : state) {
        state.PauseTiming();
        AudioSender audio = spawn_audio_thread();
        if (restart) {
            // The output is open and idle, as between two gifts, when the server goes away.
            (void)run(io, play_sound(audio, sound, 1.0f, true));
            if (!server.restart()) {
                state.SkipWithError(server.failure().c_str());
                return;
            }
        }
        std::optional<testing_support::PulseListener> sink;
        sink.emplace();
        sink->arm();
        state.ResumeTiming();
        // Gifts come every 200 ms until one is heard: a sound lost on the way shows as late.
        const auto from = std::chrono::steady_clock::now();
        std::optional<double> onset;
        for (int gift = 0; gift < 25 && !onset; ++gift) {
            auto answer = run(io, play_sound(audio, sound, 1.0f, false));
            if (!answer) {
                state.SkipWithError(answer.error().message.c_str());
                return;
            }
            onset = sink->onset_after(from, std::chrono::milliseconds(200));
        }
        state.PauseTiming();
        if (!onset) {
            state.SkipWithError("the sound was never heard");
            return;
        }
        figures.push_back(*onset);
        audio = AudioSender();
        (void)server.restart();  // a fresh server for the next round; ends the listener
        sink.reset();
        state.ResumeTiming();
    }
    double sum = 0, worst = 0;
    for (double f : figures) {
        sum += f;
        worst = std::max(worst, f);
    }
    state.SetLabel(restart ? "after a restart" : "first sound");
    state.counters["onset_ms_mean"] = 1000.0 * sum / static_cast<double>(figures.size());
    state.counters["onset_ms_max"] = 1000.0 * worst;
}
BENCHMARK(BM_FirstSoundAfterServerRestart)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

// The threads of this process named `name` (or starting with it, when `prefix`).
std::vector<std::string> threads_named(const std::string& name, bool prefix) {
    std::vector<std::string> tids;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (prefix ? comm.starts_with(name) : comm == name)
            tids.push_back(task.path().filename().string());
    }
    return tids;
}

// A thread's own CPU time so far, from the scheduler's nanosecond counter; 0 once it has ended.
double thread_cpu_seconds(const std::string& tid) {
    double on_cpu = 0;
    std::ifstream("/proc/self/task/" + tid + "/schedstat") >> on_cpu;
    return on_cpu / 1e9;
}

// A real PulseAudio daemon frozen (SIGSTOP) for 30 s, one second into a 6-s sound step that
// waits for its sound, and a 0.4-s waited sound sent one second into the freeze: how long each
// step was held after the freeze, or after it was sent (seconds). Skipped without pulseaudio.
void BM_FrozenServerHold(benchmark::State& state) {
    using namespace std::chrono;
    TempDir folder;
    testing_support::PulseServer server;
    if (!server.failure().empty()) {
        state.SkipWithError(server.failure().c_str());
        return;
    }
    const std::string long_sound = tone(folder.path, "long.wav", 6.0);
    const std::string short_sound = tone(folder.path, "short.wav", 0.4);
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread loop([&] { io.run(); });
    AudioSender audio = spawn_audio_thread();
    double long_hold = 0, short_hold = 0;
    bool long_failed = false, short_failed = false;
    for (auto _ : state) {
        // The output opens outside the count.
        (void)asio::co_spawn(io, play_sound(audio, short_sound, 0.1f, true), asio::use_future)
            .get();
        auto first =
            asio::co_spawn(io, play_sound(audio, long_sound, 0.1f, true), asio::use_future);
        std::this_thread::sleep_for(seconds(1));
        server.freeze();
        const auto frozen = steady_clock::now();
        std::this_thread::sleep_for(seconds(1));
        const auto sent = steady_clock::now();
        auto later =
            asio::co_spawn(io, play_sound(audio, short_sound, 0.1f, true), asio::use_future);
        const auto thaw_at = frozen + seconds(30);
        const bool first_in_time = first.wait_until(thaw_at) == std::future_status::ready;
        const auto first_done = steady_clock::now();
        const bool later_in_time = later.wait_until(thaw_at) == std::future_status::ready;
        const auto later_done = steady_clock::now();
        std::this_thread::sleep_until(thaw_at);
        server.thaw();
        long_failed = !first.get();
        short_failed = !later.get();
        const auto end = steady_clock::now();
        long_hold += duration<double>((first_in_time ? first_done : end) - frozen).count();
        short_hold += duration<double>((later_in_time ? later_done : end) - sent).count();
    }
    audio = AudioSender();
    work.reset();
    loop.join();
    const auto n = static_cast<double>(state.iterations());
    state.counters["long_step_held_s"] = long_hold / n;
    state.counters["later_step_held_s"] = short_hold / n;
    state.counters["steps_failed"] = static_cast<double>(long_failed) + short_failed;
}
BENCHMARK(BM_FrozenServerHold)->Iterations(1)->Unit(benchmark::kSecond);

// One audio thread of its own, known by its thread id, with one library sound played once (the
// device opens and the sound is decoded and kept outside the counts).
struct MeasuredThread {
    explicit MeasuredThread(const std::string& bytes)
        : sound(make_stored_sound(SoundKey{"gift.wav", 1, 1, 1, 1}, bytes)) {
        const auto before = threads_named("audio", false);
        audio = spawn_audio_thread();
        for (int i = 0; i < 1000 && tid.empty(); ++i) {
            for (const auto& t : threads_named("audio", false))
                if (std::find(before.begin(), before.end(), t) == before.end())
                    tid = t;
            if (tid.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        (void)run(io, play_sound(audio, sound, 0.01f, true));
        devices = threads_named("SDLAudioP", true);
    }
    double thread_cpu() const { return thread_cpu_seconds(tid); }
    double device_cpu() const {
        double total = 0;
        for (const auto& d : devices) total += thread_cpu_seconds(d);
        return total;
    }
    // Plays sent at `rate` a second for `seconds`, none waited for, then one waited for: it
    // ends after every earlier one.
    void storm(double rate, double seconds) {
        const auto start = std::chrono::steady_clock::now();
        const auto total = static_cast<long>(rate * seconds);
        for (long sent = 0; sent < total;) {
            const double since =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const long due = std::min(total, static_cast<long>(rate * since));
            std::vector<std::future<Result<void>>> batch;
            for (; sent < due; ++sent)
                batch.push_back(
                    asio::co_spawn(io, play_sound(audio, sound, 0.01f, false), asio::use_future));
            io.restart();
            io.run();
            for (auto& b : batch) benchmark::DoNotOptimize(b.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        (void)run(io, play_sound(audio, sound, 0.01f, true));
    }

    std::shared_ptr<StoredSound> sound;
    AudioSender audio;
    std::string tid;
    std::vector<std::string> devices;
    asio::io_context io;
};

// `count` sounds playing at once through one audio thread on SDL's dummy driver, which pulls
// in real time: the CPU of the thread itself (commands, bookkeeping, ends) and of the device
// thread that mixes, per second. Each is the same library sound, kept decoded, as in a gift
// storm. Mode 0: all started together, 4 s long; mode 1: 1-s sounds started at `count` a
// second for 4 s, so that `count` overlap all along, each start and end with its own turn.
void BM_OverlappingSounds(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool churn = state.range(1) == 1;
    TempDir folder;
    MeasuredThread measured(tone(folder.path, "gift.wav", churn ? 1.0 : 4.0));
    double thread_cpu = 0, device_cpu = 0, elapsed = 0;
    for (auto _ : state) {
        const double thread_before = measured.thread_cpu();
        const double device_before = measured.device_cpu();
        const auto start = std::chrono::steady_clock::now();
        if (churn) {
            measured.storm(static_cast<double>(count), 4.0);
        } else {
            std::vector<std::future<Result<void>>> playing;
            for (std::size_t i = 0; i < count; ++i)
                playing.push_back(asio::co_spawn(
                    measured.io, play_sound(measured.audio, measured.sound, 0.01f, true),
                    asio::use_future));
            measured.io.restart();
            measured.io.run();
            for (auto& p : playing) benchmark::DoNotOptimize(p.get());
        }
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        thread_cpu += measured.thread_cpu() - thread_before;
        device_cpu += measured.device_cpu() - device_before;
    }
    state.SetLabel(churn ? "started one after another" : "started together");
    state.counters["audio_thread_cpu_ms_per_s"] = 1000.0 * thread_cpu / elapsed;
    state.counters["device_thread_cpu_ms_per_s"] = 1000.0 * device_cpu / elapsed;
}
BENCHMARK(BM_OverlappingSounds)
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// A storm as a live's gifts bring it: plays of a 0.5-s library sound at 10,000 a second for
// two seconds, none waited for (about 5,000 overlap): the audio thread's CPU per second, until
// the last sound has ended.
void BM_SoundStorm(benchmark::State& state) {
    TempDir folder;
    MeasuredThread measured(tone(folder.path, "gift.wav", 0.5));
    double thread_cpu = 0, device_cpu = 0, elapsed = 0;
    for (auto _ : state) {
        const double thread_before = measured.thread_cpu();
        const double device_before = measured.device_cpu();
        const auto start = std::chrono::steady_clock::now();
        measured.storm(10000, 2.0);
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        thread_cpu += measured.thread_cpu() - thread_before;
        device_cpu += measured.device_cpu() - device_before;
    }
    state.counters["audio_thread_cpu_ms_per_s"] = 1000.0 * thread_cpu / elapsed;
    state.counters["device_thread_cpu_ms_per_s"] = 1000.0 * device_cpu / elapsed;
}
BENCHMARK(BM_SoundStorm)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
