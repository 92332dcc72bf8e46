// Audio and speech costs: decode and mix CPU per second of audio with eight sounds playing
// (bytes, library sounds on their first play, and again from the cache), the time from a routed
// comment to its sound starting on the device (warm stand-in engine),
// and the memory of the process with both audio threads idle. Run with SDL_AUDIODRIVER=dummy
// (the default here) so that no sound device is needed.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sounds/audio.hpp"
#include "speech/engine.hpp"
#include "speech/state.hpp"

namespace {

using namespace brivol;
namespace fs = std::filesystem;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "brivol-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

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
auto run(boost::asio::io_context& io, Awaitable a) {
    auto future = boost::asio::co_spawn(io, std::move(a), boost::asio::use_future);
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
    Folder folder;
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
    boost::asio::io_context io;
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
            playing.push_back(boost::asio::co_spawn(io,
                                                    library.empty()
                                                        ? play_sound(audio, sounds[i], 0.1f, true)
                                                        : play_sound(audio, library[i], 0.1f, true),
                                                    boost::asio::use_future));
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
    Folder folder;
    const fs::path speech = folder.path / "tts";
    fs::create_directories(engine_exe_path(speech).parent_path());
    fs::copy_file(BRIVOL_FAKE_PIPER, engine_exe_path(speech));
    fs::create_directories(speech / "voices");
    std::ofstream(model_path(speech, "fr_FR-siwis-medium")) << "model";
    std::ofstream(model_config_path(speech, "fr_FR-siwis-medium")) << "{}";
    TtsSettings settings;
    settings.enabled = true;
    TtsState tts(nullptr, spawn_audio_thread(), folder.path / "tts.json", speech, settings);
    boost::asio::io_context io;
    const auto p = voice_parameters({});
    // Why the queued comment was not heard, or none.
    const auto speak_front = [&]() -> std::optional<std::string> {
        auto entry = tts.take_front();
        if (!entry)
            return "the comment was not queued";
        auto wav = synthesize(tts.engine_slot(), speech, *p.entry, p.speaker, p.length_scale,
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

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
