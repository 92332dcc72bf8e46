// The audio threads against a real PulseAudio daemon that the test starts, freezes and
// restarts: sounds never hang on a server that stopped answering, and the first sound after it
// comes back plays.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "async/runtime.hpp"
#include "json/json.hpp"
#include "model/tts.hpp"
#include "rules/triggers.hpp"
#include "sounds/audio.hpp"
#include "sounds/output.hpp"
#include "speech/engine.hpp"
#include "speech/state.hpp"
#include "speech/worker.hpp"
#include "support/actions_engine_support.hpp"
#include "support/audio_support.hpp"
#include "support/pulse_server.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;

struct Started {
    std::optional<Result<void>> reply;
    OneShotReceiver<Result<void>> ended;
};

Started start(CoroutineLoop& loop, const AudioSender& audio, std::string data) {
    auto [reply_tx, reply_rx] = oneshot<Result<void>>();
    auto [ended_tx, ended_rx] = oneshot<Result<void>>();
    EXPECT_TRUE(audio.send(
        AudioPlay{std::move(data), 1.0f, std::move(reply_tx), std::move(ended_tx), nullptr}));
    auto reply = within_ten_seconds(
        loop.start([rx = std::move(reply_rx)]() mutable -> asio::awaitable<Result<void>> {
            auto answer = co_await rx.receive();
            co_return answer ? *answer : Error{"closed"};
        }()));
    return Started{std::move(reply), std::move(ended_rx)};
}

// What the end notifier carried: empty for an end, the error text, or a text saying it did not
// come within ten seconds.
std::string end_of(CoroutineLoop& loop, OneShotReceiver<Result<void>> ended) {
    auto end = within_ten_seconds(
        loop.start([rx = std::move(ended)]() mutable -> asio::awaitable<std::string> {
            auto value = co_await rx.receive();
            co_return value && !*value ? value->error().message : std::string();
        }()));
    return end ? *end : "no end within ten seconds";
}

// A waited play's answer: empty for success, else its text.
std::string played(CoroutineLoop& loop, const AudioSender& audio, std::string data) {
    auto answer = within_ten_seconds(loop.start(play_sound(audio, std::move(data), 1.0f, true)));
    if (!answer)
        return "no answer within ten seconds";
    return *answer ? "" : answer->error().message;
}

class AudioServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.failure().empty())
            GTEST_SKIP() << "no PulseAudio daemon for this test: " << server.failure();
    }
    std::string tone(const std::string& name, double seconds) {
        return lavfi_file(dir.path / name, "sine=f=440:r=48000:d=" + std::to_string(seconds),
                          "-c:a pcm_s16le");
    }

    TempDir dir;
    PulseServer server;
    CoroutineLoop loop;
};

// A server frozen in the middle of a sound: the sound, the sounds played after it on the same
// output, and a sound on the other thread whose output was closed all end with the stalled
// text while it stays frozen; once it goes on again, both threads play.
TEST_F(AudioServer, AFrozenServerEndsEverySoundWithAnErrorAndPlayingResumesAfter) {
    const std::string long_sound = tone("long.wav", 6.0);
    const std::string short_sound = tone("short.wav", 0.4);
    auto sounds = spawn_audio_thread();
    auto speech = spawn_audio_thread();
    auto playing = start(loop, sounds, long_sound);
    ASSERT_TRUE(playing.reply && *playing.reply);
    server.freeze();
    EXPECT_EQ(end_of(loop, std::move(playing.ended)), audio_stalled_text);
    for (int later = 0; later < 2; ++later) {
        SCOPED_TRACE(later);
        EXPECT_EQ(played(loop, sounds, short_sound), audio_stalled_text);
    }
    EXPECT_EQ(played(loop, speech, short_sound), audio_stalled_text);
    server.thaw();
    EXPECT_EQ(played(loop, sounds, short_sound), "");
    EXPECT_EQ(played(loop, speech, short_sound), "");
}

// A queued action's waited sound step on a server frozen in the middle of its sound: the run
// ends with the stalled text in the history, as does a later run while the server stays frozen,
// and the next one after it goes on plays.
TEST_F(AudioServer, AFrozenServerFailsWaitedSoundStepsInTheHistory) {
    const auto folder = dir.path / "sounds";
    std::filesystem::create_directory(folder);
    tone("sounds/Long.wav", 6.0);
    tone("sounds/Court.wav", 0.4);
    EngineHarness::Options options;
    options.sounds = folder;
    options.audio = spawn_audio_thread();
    EngineHarness h(std::move(options));
    Trigger follow;
    follow.kind = TriggerKind::Follow;
    const LiveTrigger event = sample_live_trigger(follow);
    const auto sound_action = [](const char* name) {
        return make_action(name, {Step{Step::Sound{name, 100, true}}});
    };
    PulseListener sink;
    ASSERT_TRUE(sink.streaming());
    sink.arm();
    auto running =
        std::async(std::launch::async, [&] { return h.run(sound_action("Long.wav"), event); });
    ASSERT_TRUE(sink.onset_after(std::chrono::steady_clock::now(), std::chrono::seconds(10)));
    server.freeze();
    EXPECT_EQ(running.get(), audio_stalled_text);
    EXPECT_EQ(h.run(sound_action("Court.wav"), event), audio_stalled_text);
    const auto status = h.wait_history(2);
    ASSERT_TRUE(status);
    for (const auto& log : status->history) {
        SCOPED_TRACE(log.name);
        EXPECT_EQ(log.error, audio_stalled_text);
    }
    server.thaw();
    EXPECT_EQ(h.run(sound_action("Court.wav"), event), std::nullopt);
}

// Speech on a server frozen while it speaks: the entry ends with the stalled text as its
// error, and the next entry once the server goes on is spoken.
TEST_F(AudioServer, AFrozenServerFailsTheSpeechEntry) {
    const auto speech = dir.path / "tts";
    std::filesystem::create_directories(engine_exe_path(speech).parent_path());
    std::filesystem::copy_file(BRIVOL_FAKE_PIPER, engine_exe_path(speech));
    std::filesystem::create_directories(speech / "voices");
    std::ofstream(model_path(speech, "fr_FR-siwis-medium")) << "model";
    std::ofstream(model_config_path(speech, "fr_FR-siwis-medium")) << "{}";
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TtsStatus> seen;
    TtsSettings settings;
    settings.enabled = true;
    auto state = std::make_shared<TtsState>(
        [&](std::string, StateBuilder build) {
            std::lock_guard lock(mutex);
            seen.push_back(*json::from_json<TtsStatus>(build().value()));
            changed.notify_all();
        },
        spawn_audio_thread(), dir.path / "tts.json", speech, settings);
    Runtime runtime(2, 2);
    spawn_tts_worker(runtime, state);
    // The error after each spoken entry, in order.
    const auto results = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        std::vector<std::optional<std::string>> out;
        changed.wait_for(lock, std::chrono::seconds(20), [&] {
            out.clear();
            for (std::size_t i = 1; i < seen.size(); ++i)
                if (seen[i - 1].speaking && !seen[i].speaking)
                    out.push_back(seen[i].error);
            return out.size() >= count;
        });
        return out;
    };
    // Frozen once the speech sounds: the stand-in engine is itself a client of the server.
    PulseListener sink;
    ASSERT_TRUE(sink.streaming());
    sink.arm();
    state->enqueue_speech(
        {"Bonjour à tous, merci beaucoup pour ce magnifique cadeau, vraiment.", {}});
    ASSERT_TRUE(sink.onset_after(std::chrono::steady_clock::now(), std::chrono::seconds(10)));
    server.freeze();
    const std::vector<std::optional<std::string>> frozen = {std::string(audio_stalled_text)};
    EXPECT_EQ(results(1), frozen);
    server.thaw();
    state->enqueue_speech({"Salut", {}});
    const std::vector<std::optional<std::string>> both = {std::string(audio_stalled_text),
                                                          std::nullopt};
    EXPECT_EQ(results(2), both);
    runtime.stop();
}

// A sound stopped while the server is frozen ends at once, as a stopped sound does.
TEST_F(AudioServer, AStopEndsASoundOfAFrozenServer) {
    auto sounds = spawn_audio_thread();
    auto playing = start(loop, sounds, tone("long.wav", 20.0));
    ASSERT_TRUE(playing.reply && *playing.reply);
    server.freeze();
    stop_sounds(sounds);
    EXPECT_EQ(end_of(loop, std::move(playing.ended)), "");
    server.thaw();
}

// The server killed and started again while the output sat open between two sounds: the
// first sound after it is heard, on a new output, not lost on the one that went away.
TEST_F(AudioServer, TheFirstSoundAfterARestartIsHeard) {
    const std::string short_sound = tone("short.wav", 0.3);
    auto sounds = spawn_audio_thread();
    // A listener from the start: a fresh null sink left to itself first pulls at long
    // intervals.
    std::optional<PulseListener> sink;
    sink.emplace();
    ASSERT_EQ(played(loop, sounds, short_sound), "");
    ASSERT_TRUE(server.restart()) << server.failure();
    sink.emplace();
    ASSERT_TRUE(sink->streaming());
    sink->arm();
    ASSERT_EQ(played(loop, sounds, short_sound), "");
    EXPECT_TRUE(sink->onset_after(std::chrono::steady_clock::now(), std::chrono::seconds(10)));
}

// The output replacing a lost one opens before the lost one is closed: closing a device
// waits out its drain, which the first sound after a restart would otherwise wait for.
TEST_F(AudioServer, AReplacementOpensBeforeTheLostOutputCloses) {
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> old_alive = token;
    auto old = detail::Output::open([token] {});
    token.reset();
    ASSERT_TRUE(old) << old.error().message;
    ASSERT_TRUE(server.restart()) << server.failure();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(*old)->lost() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE((*old)->lost());
    std::promise<std::pair<bool, bool>> opened;  // opened, the lost one still there
    detail::open_output_later([] {},
                              [&](Result<std::unique_ptr<detail::Output>> output) {
                                  opened.set_value({output.has_value(), !old_alive.expired()});
                                  detail::close_output_later(output ? std::move(*output) : nullptr);
                              },
                              std::move(*old));
    auto outcome = within_ten_seconds(opened.get_future());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->first);
    EXPECT_TRUE(outcome->second);
    EXPECT_TRUE(audio_released());
    EXPECT_TRUE(old_alive.expired());
}

}  // namespace
}  // namespace brivol
