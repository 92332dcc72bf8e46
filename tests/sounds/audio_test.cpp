#include "sounds/audio.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/audio_support.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;

constexpr int device_rate = 48000;  // the disk driver has no default of its own
constexpr int device_channels = 2;

// The reply of one Play, and the notifier of its end, awaited by hand.
struct Started {
    std::optional<Result<void>> reply;
    OneShotReceiver<Result<void>> ended;
};

Started start(CoroutineLoop& loop, const AudioSender& audio, std::string data, float gain,
              std::shared_ptr<StoredSound> stored = nullptr) {
    auto [reply_tx, reply_rx] = oneshot<Result<void>>();
    auto [ended_tx, ended_rx] = oneshot<Result<void>>();
    EXPECT_TRUE(audio.send(AudioPlay{std::move(data), gain, std::move(reply_tx),
                                     std::move(ended_tx), std::move(stored)}));
    auto reply = within_ten_seconds(
        loop.start([rx = std::move(reply_rx)]() mutable -> asio::awaitable<Result<void>> {
            auto answer = co_await rx.receive();
            co_return answer ? *answer : Error{"closed"};
        }()));
    return Started{std::move(reply), std::move(ended_rx)};
}

// True once the end notifier fired or was dropped.
bool ends(CoroutineLoop& loop, OneShotReceiver<Result<void>> ended) {
    return within_ten_seconds(
               loop.start([rx = std::move(ended)]() mutable -> asio::awaitable<bool> {
                   (void)co_await rx.receive();
                   co_return true;
               }()))
        .has_value();
}

Result<void> play(CoroutineLoop& loop, const AudioSender& audio, std::string data, float gain,
                  bool wait) {
    auto answer = within_ten_seconds(loop.start(play_sound(audio, std::move(data), gain, wait)));
    return answer ? *answer : Result<void>{Error{"no answer"}};
}

Result<void> play(CoroutineLoop& loop, const AudioSender& audio, std::shared_ptr<StoredSound> sound,
                  bool wait = true) {
    auto answer = within_ten_seconds(loop.start(play_sound(audio, std::move(sound), 1.0f, wait)));
    return answer ? *answer : Result<void>{Error{"no answer"}};
}

// A library file as the file system might describe it: `version` stands for its attributes.
SoundKey key(const std::string& name, std::uint64_t version = 1) {
    return SoundKey{name, 1, 2, version, 3};
}

std::string error_of(const Result<void>& result) {
    return result ? "" : result.error().message;
}

class Audio : public ::testing::Test {
protected:
    void SetUp() override { use_disk_driver(output()); }
    std::filesystem::path output() const { return dir.path / "out.raw"; }
    // A constant level as a mono 16-bit WAV file.
    std::string level_wav(const std::string& name, double level, int rate, double seconds) {
        return lavfi_file(dir.path / name,
                          "aevalsrc=" + std::to_string(level) + ":s=" + std::to_string(rate) +
                              ":d=" + std::to_string(seconds),
                          "-c:a pcm_s16le");
    }
    // What the disk driver wrote, once the thread behind `audio` (its last sender) has closed it.
    Span heard(AudioSender& audio, float floor = 0.01f) const {
        return heard(audio, output(), floor);
    }
    static Span heard(AudioSender& audio, const std::filesystem::path& file, float floor = 0.01f) {
        audio = AudioSender();
        EXPECT_TRUE(audio_released());
        return loud_span(disk_samples(file), device_channels, floor);
    }

    TempDir dir;
    CoroutineLoop loop;
};

TEST_F(Audio, PlaysEveryFormatToItsEnd) {
    struct Case {
        const char* file;
        const char* options;
    };
    const Case cases[] = {
        {"tone.mp3", "-c:a libmp3lame"}, {"tone.wav", "-c:a pcm_s16le"},
        {"tone.ogg", "-c:a libvorbis"},  {"tone.flac", "-c:a flac"},
        {"tone.m4a", "-c:a aac"},
    };
    auto audio = spawn_audio_thread();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto data = lavfi_file(dir.path / c.file, "sine=f=440:r=44100:d=0.2", c.options);
        auto played = play(loop, audio, data, 1.0f, true);
        EXPECT_TRUE(played) << (played ? "" : played.error().message);
    }
    EXPECT_GT(heard(audio).frames, 5u * device_rate / 10);
}

TEST_F(Audio, UnreadableDataIsRefusedAndTheEndIsClosed) {
    const std::pair<const char*, std::string> cases[] = {
        {"zero bytes", ""},
        {"a text file named .mp3", "Bonjour, ceci n'est pas un son.\n"},
        {"half a header", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16)},
    };
    auto audio = spawn_audio_thread();
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        auto started = start(loop, audio, data, 1.0f);
        ASSERT_TRUE(started.reply);
        ASSERT_FALSE(*started.reply);
        const auto& text = started.reply->error().message;
        EXPECT_EQ(text.rfind("Ce fichier son n'est pas lisible (", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 2), ").") << text;
        EXPECT_TRUE(ends(loop, std::move(started.ended)));
    }
    // The thread carries on.
    EXPECT_TRUE(play(loop, audio, level_wav("ok.wav", 0.5, device_rate, 0.1), 1.0f, true));
}

TEST_F(Audio, GainIsLimitedToZeroToOne) {
    struct Case {
        float gain;
        float peak;
    };
    const Case cases[] = {{0.5f, 0.25f}, {1.0f, 0.5f}, {2.55f, 0.5f}, {-1.0f, 0.0f}};
    auto data = level_wav("half.wav", 0.5, device_rate, 0.2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        auto audio = spawn_audio_thread();
        EXPECT_TRUE(play(loop, audio, data, c.gain, true));
        EXPECT_NEAR(heard(audio, 0.0001f).peak, c.peak, 0.001f);
    }
}

TEST_F(Audio, TwoSoundsAreMixed) {
    auto data = level_wav("quarter.wav", 0.25, device_rate, 1.0);
    // The same library sound twice at once shares one decoding.
    const std::pair<const char*, std::shared_ptr<StoredSound>> cases[] = {
        {"bytes", nullptr},
        {"one library sound", make_stored_sound(key("quarter.wav"), data)},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        auto audio = spawn_audio_thread();
        auto first = start(loop, audio, data, 1.0f, stored);
        auto second = start(loop, audio, data, 1.0f, stored);
        ASSERT_TRUE(first.reply && *first.reply);
        ASSERT_TRUE(second.reply && *second.reply);
        EXPECT_TRUE(ends(loop, std::move(first.ended)));
        EXPECT_TRUE(ends(loop, std::move(second.ended)));
        EXPECT_NEAR(heard(audio).peak, 0.5f, 0.001f);
    }
}

// A storm's sounds: hundreds of plays of one library sound at once all sound together, and
// each ends; plays side by side at two gains each add their own share.
TEST_F(Audio, HundredsOfSoundsAtOnceAreMixedAndEachEnds) {
    struct Case {
        int count;
        float even_gain;  // of the plays 0, 2, 4...
        float odd_gain;
        float peak;
    };
    const Case cases[] = {
        {300, 0.005f, 0.005f, 0.75f},  // 300 x 0.5 x 0.005
        {200, 0.008f, 0.004f, 0.6f},   // 100 x 0.5 x (0.008 + 0.004)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.odd_gain);
        auto audio = spawn_audio_thread();
        auto sound = make_stored_sound(key("cri.wav"), level_wav("cri.wav", 0.5, device_rate, 0.5));
        ASSERT_TRUE(play(loop, audio, sound));
        std::vector<Started> plays;
        for (int i = 0; i < c.count; ++i)
            plays.push_back(start(loop, audio, "", i % 2 == 0 ? c.even_gain : c.odd_gain, sound));
        for (auto& p : plays) {
            ASSERT_TRUE(p.reply && *p.reply);
            EXPECT_TRUE(ends(loop, std::move(p.ended)));
        }
        EXPECT_NEAR(heard(audio).peak, c.peak, 0.001f);
    }
}

// A library sound is decoded once: a play of the same unchanged file takes the kept samples
// and never looks at its bytes; a changed file is decoded again.
TEST_F(Audio, ALibrarySoundIsKeptDecoded) {
    auto audio = spawn_audio_thread();
    const std::string garbage = "pas un son, pas du tout";
    auto first = make_stored_sound(key("cri.wav"), level_wav("cri.wav", 0.25, device_rate, 0.3));
    ASSERT_TRUE(play(loop, audio, first));
    EXPECT_EQ(audio.cache()->find(key("cri.wav")), first);
    EXPECT_EQ(audio.cache()->count(), 1u);
    EXPECT_GT(audio.cache()->bytes(), 2u * device_channels * device_rate * 3 / 10);
    // Two plays that missed the cache at once each bring the bytes; the second is not decoded.
    EXPECT_TRUE(play(loop, audio, make_stored_sound(key("cri.wav"), garbage)));
    const std::string changed =
        error_of(play(loop, audio, make_stored_sound(key("cri.wav", 2), garbage)));
    EXPECT_TRUE(changed.starts_with("Ce fichier son n'est pas lisible (")) << changed;
    EXPECT_EQ(audio.cache()->find(key("cri.wav")), nullptr);
    EXPECT_EQ(audio.cache()->count(), 0u);
    audio.cache()->clear();
    EXPECT_EQ(audio.cache()->bytes(), 0u);
    // Three kept sounds, each played at once.
    EXPECT_NEAR(heard(audio).peak, 0.25f, 0.001f);
}

// The cache holds at most its budget: the least recently played sound goes first, and a sound
// too long to keep whole still plays to its end.
TEST_F(Audio, TheCacheIsBounded) {
    constexpr std::size_t budget = 512 * 1024;
    auto audio = spawn_audio_thread(budget);
    const auto short_sound = level_wav("short.wav", 0.25, device_rate, 0.5);
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(play(loop, audio, make_stored_sound(key(name), short_sound)));
    EXPECT_NE(audio.cache()->find(key("a.wav")), nullptr);  // a is played most recently now
    ASSERT_TRUE(play(loop, audio, make_stored_sound(key("d.wav"), short_sound)));
    EXPECT_LE(audio.cache()->bytes(), budget);
    EXPECT_EQ(audio.cache()->find(key("b.wav")), nullptr);
    for (const char* name : {"a.wav", "c.wav", "d.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(audio.cache()->find(key(name)), nullptr);
    }
    audio.cache()->clear();
    auto long_sound =
        make_stored_sound(key("long.wav"), level_wav("long.wav", 0.5, device_rate, 3.0));
    ASSERT_TRUE(play(loop, audio, long_sound));
    EXPECT_EQ(audio.cache()->count(), 0u);
    const auto span = heard(audio, 0.4f);
    EXPECT_NEAR(static_cast<double>(span.loud), device_rate * 3.0, 100.0);
}

// With nothing to play, the thread closes its output: an open device keeps waking.
TEST_F(Audio, AnIdleOutputIsClosedAndOpenedAgain) {
    auto audio = spawn_audio_thread();
    const auto data = level_wav("short.wav", 0.25, device_rate, 0.1);
    ASSERT_TRUE(play(loop, audio, data, 1.0f, true));
    EXPECT_TRUE(audio_released());
    EXPECT_TRUE(play(loop, audio, data, 1.0f, true));
    EXPECT_GT(heard(audio).frames, 0u);
}

TEST_F(Audio, StopEndsEverySoundAndTheNextPlaySounds) {
    auto audio = spawn_audio_thread();
    auto long_sound = level_wav("long.wav", 0.25, device_rate, 20.0);
    auto short_sound = level_wav("short.wav", 0.25, device_rate, 0.1);
    auto first = start(loop, audio, long_sound, 1.0f);
    ASSERT_TRUE(first.reply && *first.reply);
    stop_sounds(audio);
    EXPECT_TRUE(ends(loop, std::move(first.ended)));
    // Stop with nothing playing does nothing; a Play right after it plays.
    stop_sounds(audio);
    EXPECT_TRUE(play(loop, audio, short_sound, 1.0f, true));
    auto span = heard(audio);
    EXPECT_GT(span.loud, device_rate / 10 - 1);
    EXPECT_LT(span.loud, 5u * device_rate);
}

TEST_F(Audio, TheRateOfTheFileIsHonoured) {
    const int rates[] = {8000, 22050, 24000, 44100};
    for (int rate : rates) {
        SCOPED_TRACE(rate);
        auto audio = spawn_audio_thread();
        EXPECT_TRUE(play(loop, audio, level_wav("half.wav", 0.5, rate, 0.5), 1.0f, true));
        EXPECT_NEAR(static_cast<double>(heard(audio, 0.25f).frames), device_rate * 0.5, 100.0);
    }
}

TEST_F(Audio, NoDeviceFailsAndTheNextPlayTriesAgain) {
    ::setenv("SDL_AUDIODRIVER", "brivol-absent", 1);
    auto audio = spawn_audio_thread();
    auto data = level_wav("short.wav", 0.25, device_rate, 0.1);
    auto failed = play(loop, audio, data, 1.0f, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "Aucune sortie audio disponible (Audio target 'brivol-absent' not available).");
    use_disk_driver(output());
    EXPECT_TRUE(play(loop, audio, data, 1.0f, true));
    EXPECT_GT(heard(audio).frames, 0u);
}

// SDL's dummy driver opens one output at a time: the second thread is refused, answers each
// play, and opens the device once the first has let it go.
TEST_F(Audio, ARefusedDeviceAnswersAndTheNextPlayTriesAgain) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto first = spawn_audio_thread();
    auto second = spawn_audio_thread();
    const auto long_sound = level_wav("long.wav", 0.25, device_rate, 20.0);
    const auto short_sound = level_wav("short.wav", 0.25, device_rate, 0.1);
    auto holding = start(loop, first, long_sound, 1.0f);
    ASSERT_TRUE(holding.reply && *holding.reply);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(error_of(play(loop, second, short_sound, 1.0f, true)),
                  "Aucune sortie audio disponible (Audio device already open).");
    }
    stop_sounds(first);
    EXPECT_TRUE(ends(loop, std::move(holding.ended)));
    EXPECT_TRUE(play(loop, first, short_sound, 1.0f, true));
    first = AudioSender();
    ASSERT_TRUE(audio_released());
    EXPECT_TRUE(play(loop, second, short_sound, 1.0f, true));
}

TEST_F(Audio, ALostDeviceEndsItsSoundsAndIsReopened) {
    use_disk_driver("/dev/full");
    auto audio = spawn_audio_thread();
    auto started = start(loop, audio, level_wav("long.wav", 0.25, device_rate, 30.0), 1.0f);
    ASSERT_TRUE(started.reply && *started.reply);
    EXPECT_TRUE(ends(loop, std::move(started.ended)));
    use_disk_driver(output());
    EXPECT_TRUE(play(loop, audio, level_wav("short.wav", 0.25, device_rate, 0.1), 1.0f, true));
    EXPECT_GT(heard(audio).frames, 0u);
}

TEST_F(Audio, APlayOnAnEndedThreadFails) {
    AudioSender never_started;
    auto answer = play(loop, never_started, "", 1.0f, false);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "Le lecteur audio s'est arrêté.");
}

}  // namespace
}  // namespace brivol
