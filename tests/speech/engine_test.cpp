#include "speech/engine.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "speech/state.hpp"
#include "speech/worker.hpp"
#include "support/audio_support.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Creates the missing parent folders first, because opening a stream for writing creates the file
// but not its folder.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A speech folder with the stand-in engine and every catalogue model "installed".
struct SpeechFolder {
    SpeechFolder() {
        fs::create_directories(engine_exe_path(folder).parent_path());
        fs::copy_file(BRIVOL_FAKE_PIPER, engine_exe_path(folder));
        for (const auto& entry : voice_catalogue()) {
            write(model_path(folder, entry.model), "model");
            write(model_config_path(folder, entry.model), "{}");
        }
    }
    // The engine's log: one "start <pid> cwd=<folder> <args>" per process, one
    // "line <pid> <input>" per sentence.
    std::vector<std::string> log() const {
        // With no engine started the log doesn't exist, the stream fails to open and the result is
        // empty; a test relies on this to show that nothing ran.
        std::ifstream in(engine_exe_path(folder).parent_path() / "calls.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> starts() const {
        std::vector<std::string> found;
        for (const auto& line : log())
            if (line.starts_with("start "))
                found.push_back(line);
        return found;
    }
    // Turns the voice choice into engine parameters, then speaks through the shared slot. An
    // engine started by one call is thus still there for the next.
    Result<std::string> say(std::string_view text, const TtsVoice& voice = {}) {
        const auto p = voice_parameters(voice);
        return synthesize(slot, folder, *p.entry, p.speaker, p.length_scale, p.pitch_factor, text);
    }
    TempDir dir;
    fs::path folder = dir.path / "tts";
    // Declared last, so it is destroyed before the temporary folder its engine runs in.
    SpeechEngineSlot slot;
};

// Reads four bytes, lowest first, by starting from the highest. 33075 is stored as 33 81 00 00 in
// hexadecimal; without the cast to unsigned, 0x81 could become a negative number and fill the
// upper bits.
std::uint32_t u32_at(const std::string& data, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
}

// The 6 skips "start ". In "start 4321 cwd=..." the next space is at 10, so 10 - 6 = 4 characters
// are taken.
std::string pid_of(const std::string& start) {
    return start.substr(6, start.find(' ', 6) - 6);
}

TEST(SpeechFolder, AVoiceIsInstalledWhenItsThreeFilesAreFiles) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& folder);
        bool installed;
    };
    const Case cases[] = {
        {"all three", [](const fs::path&) {}, true},
        {"no engine", [](const fs::path& f) { fs::remove(engine_exe_path(f)); }, false},
        {"no model", [](const fs::path& f) { fs::remove(model_path(f, "fr_FR-tom-medium")); },
         false},
        {"no description",
         [](const fs::path& f) { fs::remove(model_config_path(f, "fr_FR-tom-medium")); }, false},
        {"description is a folder",
         [](const fs::path& f) {
             // The file has to go before a folder can take its name. The case shows that existing
             // isn't enough: the path must be a file.
             fs::remove(model_config_path(f, "fr_FR-tom-medium"));
             fs::create_directory(model_config_path(f, "fr_FR-tom-medium"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that one removal doesn't carry over to the next.
        SpeechFolder speech;
        c.change(speech.folder);
        EXPECT_EQ(voice_installed(speech.folder, "fr_FR-tom-medium"), c.installed);
    }
    EXPECT_EQ(engine_exe_path("/d/tts"), fs::path("/d/tts/engine/piper/piper"));
    EXPECT_EQ(model_path("/d/tts", "m"), fs::path("/d/tts/voices/m.onnx"));
    EXPECT_EQ(model_config_path("/d/tts", "m"), fs::path("/d/tts/voices/m.onnx.json"));
}

TEST(SpeechVoice, ParametersFromTheVoiceChoice) {
    struct Case {
        TtsVoice voice;
        std::string_view model;
        std::uint32_t speaker;
        std::string length_scale;
        double pitch;
    };
    // The fields are voice, reader, rate and pitch. The length scale is pitch / rate: 150 / 100 =
    // 1.500 and 100 / 150 = 0.667. Pitch stays between 0.5 and 1.5, whatever is asked. Reader 500
    // of "mls" becomes 124, its highest; "siwis" ignores the reader, "pierre" stays on speaker 1,
    // and an unknown voice becomes "siwis".
    const Case cases[] = {
        {{"siwis", 9, 100, 100}, "fr_FR-siwis-medium", 0, "1.000", 1.0},
        {{"siwis", 0, 200, 100}, "fr_FR-siwis-medium", 0, "0.500", 1.0},
        {{"siwis", 0, 100, 150}, "fr_FR-siwis-medium", 0, "1.500", 1.5},
        {{"siwis", 0, 150, 100}, "fr_FR-siwis-medium", 0, "0.667", 1.0},
        {{"siwis", 0, 10, 10}, "fr_FR-siwis-medium", 0, "1.000", 0.5},
        {{"siwis", 0, 1000, 1000}, "fr_FR-siwis-medium", 0, "0.500", 1.5},
        {{"pierre", 50, 100, 100}, "fr_FR-upmc-medium", 1, "1.000", 1.0},
        {{"mls", 50, 100, 100}, "fr_FR-mls-medium", 50, "1.000", 1.0},
        {{"mls", 500, 100, 100}, "fr_FR-mls-medium", 124, "1.000", 1.0},
        {{"inconnue", 3, 100, 100}, "fr_FR-siwis-medium", 0, "1.000", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice.voice + " " + std::to_string(c.voice.reader));
        const auto p = voice_parameters(c.voice);
        EXPECT_EQ(p.entry->model, c.model);
        EXPECT_EQ(p.speaker, c.speaker);
        // Compared as the text given to the engine, since a value such as 100 / 150 has no exact
        // binary form. The pitches 0.5, 1.0 and 1.5 do, so they can be compared directly.
        EXPECT_EQ(length_scale_text(p.length_scale), c.length_scale);
        EXPECT_EQ(p.pitch_factor, c.pitch);
    }
}

TEST(Synthesis, CommandLineInputLineAndPitch) {
    SpeechFolder speech;
    // Reader 300 is brought down to 124, and the scale is 1.5 / 2 = 0.750: the raised pitch will
    // shorten the sound, so the engine is asked for slower speech. The line break tests the
    // one-line-per-sentence input.
    auto wav = speech.say("Bonjour\nà tous", {"mls", 300, 200, 150});
    ASSERT_TRUE(wav) << wav.error().message;
    const auto log = speech.log();
    ASSERT_EQ(log.size(), 2u);
    const auto pid = pid_of(log[0]);
    EXPECT_EQ(log[0], "start " + pid + " cwd=" + (speech.folder / "engine/piper").string() +
                          " --model " + (speech.folder / "voices/fr_FR-mls-medium.onnx").string() +
                          " --speaker 124 --length_scale 0.750 --json-input --quiet");
    // The input is JSON, so the line break travels as an escape and doesn't end the line early.
    // The output file bears the id of the calling process, not the engine's.
    EXPECT_EQ(log[1],
              "line " + pid + " {\"output_file\":\"" +
                  (speech.folder / "spoken" / (std::to_string(::getpid()) + ".wav")).string() +
                  "\",\"text\":\"Bonjour\\nà tous\"}");
    // espeak-ng writes 22050 Hz, 16-bit mono; pitch 150 plays it 1.5 times faster.
    ASSERT_GT(wav->size(), 44u);
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
    // Bytes 24 and 28 hold the sample rate and the bytes per second. 22050 x 1.5 = 33075, and at
    // two bytes a sample that makes 66150.
    EXPECT_EQ(u32_at(*wav, 24), 33075u);
    EXPECT_EQ(u32_at(*wav, 28), 66150u);
    // The file is only a passage between the two processes and is gone once its bytes are
    // returned.
    EXPECT_FALSE(fs::exists(speech.folder / "spoken" / (std::to_string(::getpid()) + ".wav")));

    auto plain = speech.say("Salut");
    ASSERT_TRUE(plain);
    // A voice with the usual pitch keeps the engine's rate, so the factor of the previous call
    // didn't stay behind.
    EXPECT_EQ(u32_at(*plain, 24), 22050u);
}

TEST(Synthesis, TheEngineIsKeptWhileModelSpeakerAndScaleStay) {
    SpeechFolder speech;
    ASSERT_TRUE(speech.say("un", {"mls", 3, 100, 100}));
    ASSERT_TRUE(speech.say("deux", {"mls", 3, 100, 100}));
    // Model, speaker and scale are given on the command line, so the same three values can share a
    // process, while a change of one needs another.
    EXPECT_EQ(speech.starts().size(), 1u);
    ASSERT_TRUE(speech.say("trois", {"mls", 4, 100, 100}));
    ASSERT_EQ(speech.starts().size(), 2u);
    // Only the rate changes here: 100 / 120 = 0.833. The next call changes the model, and the
    // reader 4 it asks for becomes speaker 0.
    ASSERT_TRUE(speech.say("quatre", {"mls", 4, 120, 100}));
    ASSERT_TRUE(speech.say("cinq", {"siwis", 4, 120, 100}));
    const auto starts = speech.starts();
    ASSERT_EQ(starts.size(), 4u);
    // The space after the number keeps "3" from matching a longer one such as 30.
    EXPECT_NE(starts[0].find("--speaker 3 "), std::string::npos);
    EXPECT_NE(starts[1].find("--speaker 4 "), std::string::npos);
    EXPECT_NE(starts[2].find("--length_scale 0.833 "), std::string::npos);
    EXPECT_NE(starts[3].find("fr_FR-siwis-medium.onnx --speaker 0 "), std::string::npos);
}

TEST(Synthesis, FailuresAndTheEngineAfterThem) {
    const std::string stopped = "La voix s'est arrêtée. Réessaie.";
    SpeechFolder speech;
    // The engine ends without answering: the slot is emptied, the next sentence starts anew.
    EXPECT_EQ(speech.say("exit").error().message, stopped);
    EXPECT_FALSE(speech.slot.running);
    ASSERT_TRUE(speech.say("encore"));
    // One start for "exit", which ended its engine, and one for this sentence.
    EXPECT_EQ(speech.starts().size(), 2u);
    // Answered without a file: the engine stays.
    EXPECT_EQ(speech.say("skip").error().message, "La voix n'a rien produit.");
    EXPECT_TRUE(speech.slot.running);
    ASSERT_TRUE(speech.say("toujours"));
    EXPECT_EQ(speech.starts().size(), 2u);
    // An answer that is not UTF-8.
    EXPECT_EQ(speech.say("invalid").error().message, stopped);
    EXPECT_FALSE(speech.slot.running);
    // The engine dies between two sentences.
    ASSERT_TRUE(speech.say("vivant"));
    // This sentence made the third start, since the unreadable answer had emptied the slot.
    ASSERT_TRUE(speech.slot.running);
    ::kill(speech.slot.running->process.pid(), SIGKILL);
    // The slot still held the dead engine, so the sentence that meets it is lost instead of being
    // retried; the next one gets a new process.
    EXPECT_EQ(speech.say("mort").error().message, stopped);
    ASSERT_TRUE(speech.say("revenu"));
    // The four starts belong to "exit", "encore", "vivant" and "revenu".
    EXPECT_EQ(speech.starts().size(), 4u);
}

TEST(Synthesis, ErrorTextsBeforeTheEngineRuns) {
    {
        // Each block has its own folder, since the damage done to one would change the error of
        // the next.
        SpeechFolder speech;
        fs::remove(model_config_path(speech.folder, "fr_FR-gilles-low"));
        EXPECT_EQ(speech.say("x", {"gilles"}).error().message,
                  "La voix « Gilles » n'est pas installée : installe-la dans Lecture vocale.");
        // An unknown voice speaks with the first entry.
        fs::remove(model_path(speech.folder, "fr_FR-siwis-medium"));
        EXPECT_EQ(speech.say("x", {"nulle"}).error().message,
                  "La voix « Siwis » n'est pas installée : installe-la dans Lecture vocale.");
        EXPECT_TRUE(speech.starts().empty());
    }
    {
        SpeechFolder speech;
        // A file already bears the name of the output folder, so creating that folder fails.
        write(speech.folder / "spoken", "a file in the way");
        EXPECT_EQ(speech.say("x").error().message,
                  "Dossier de la voix impossible à créer : Not a directory");
    }
    {
        SpeechFolder speech;
        ::chmod(engine_exe_path(speech.folder).c_str(), 0644);
        // Without its execute bit the engine still counts as an installed file, so the failure
        // comes from starting it.
        EXPECT_EQ(speech.say("x").error().message,
                  "La voix n'a pas pu démarrer (Permission denied).");
        EXPECT_FALSE(speech.slot.running);
    }
}

TEST(SpeechWorker, SpeaksTheQueueInOrderAndReportsEachEntry) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    SpeechFolder speech;
    std::mutex mutex;
    std::vector<TtsStatus> seen;
    std::condition_variable changed;
    // The callback and what it captures outlive the state, being declared before it. Worker
    // threads may call it, hence the lock around the list.
    auto state = std::make_shared<TtsState>(
        // Built at once, under the lock: the statuses are seen in the order they were read.
        [&](std::string, StateBuilder build) {
            std::lock_guard lock(mutex);
            seen.push_back(*json::from_json<TtsStatus>(build().value()));
            changed.notify_all();
        },
        spawn_audio_thread(), "", speech.folder, TtsSettings{});
    // Removed before the worker starts, so that the second entry is sure to fail.
    fs::remove(model_path(speech.folder, "fr_FR-tom-medium"));
    Runtime runtime(2, 2);
    spawn_tts_worker(runtime, state);
    state->enqueue_speech({"Bonjour", {}});
    state->enqueue_speech({"Salut", {"tom"}});
    state->enqueue_speech({"Ça va", {}});
    // Declared after the runtime, so it is released first at the end of the test and a callback
    // waiting for the mutex can finish.
    std::unique_lock lock(mutex);
    // An entry is over when a status that was speaking is followed by one that isn't. Counting
    // these changes, not the statuses, leaves out those sent merely for a longer queue.
    const bool done = changed.wait_for(lock, std::chrono::seconds(30), [&] {
        int results = 0;
        for (std::size_t i = 1; i < seen.size(); ++i)
            results += seen[i - 1].speaking && !seen[i].speaking;
        return results == 3;
    });
    ASSERT_TRUE(done);
    // The text comes from the last speaking status and the error from the one after it, because
    // the first no longer holds once the entry is over.
    std::vector<std::pair<std::string, std::optional<std::string>>> spoken;
    for (std::size_t i = 1; i < seen.size(); ++i)
        if (seen[i - 1].speaking && !seen[i].speaking)
            spoken.emplace_back(*seen[i - 1].speaking, seen[i].error);
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"Bonjour", std::nullopt},
        {"Salut", "La voix « Tom » n'est pas installée : installe-la dans Lecture vocale."},
        {"Ça va", std::nullopt},
    };
    EXPECT_EQ(spoken, expected);
    EXPECT_EQ(seen.back().waiting, 0u);
    // "Tom" fails before an engine is needed, and the third entry reuses the process of the first.
    EXPECT_EQ(speech.starts().size(), 1u);
}

// Builds a header without samples, for 16-bit mono PCM. The explicit lengths keep the zero bytes
// inside the literals. A chunk passed in `before` comes ahead of the format chunk, which otherwise
// starts at byte 12.
std::string wav_header(std::uint32_t rate, std::uint32_t bytes_per_second,
                       const std::string& before = "") {
    auto u32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string fmt = "fmt " + u32(16) + std::string("\x01\x00\x01\x00", 4) + u32(rate) +
                      u32(bytes_per_second) + std::string("\x02\x00\x10\x00", 4);
    return "RIFF" + u32(0) + "WAVE" + before + fmt + "data" + u32(0);
}

// From the start of the chunk, 12 bytes come before the rate: four of name, four of size, two of
// format and two of channel count.
std::uint32_t rate_of(const std::string& wav, std::size_t fmt_at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(wav[fmt_at + 12 + i]);
    return v;
}

TEST(Pitch, RewritesTheRatesOfTheFirstFormatChunk) {
    std::string wav = wav_header(22050, 44100);
    apply_pitch(wav, 1.5);
    EXPECT_EQ(rate_of(wav, 12), 33075u);
    // The bytes per second must follow the rate: 44100 x 1.5 = 66150.
    EXPECT_EQ(wav.substr(28, 4), wav_header(33075, 66150).substr(28, 4));
    // The chunk announces 3 bytes but takes 4, as RIFF pads odd sizes. It fills 8 + 3 + 1 = 12
    // bytes, which puts the format chunk at 12 + 12 = 24; without the padding the search would be
    // one byte off.
    std::string odd =
        wav_header(22050, 44100, "LIST" + std::string("\x03\0\0\0", 4) + "abc" + '\0');
    apply_pitch(odd, 1.5);
    EXPECT_EQ(rate_of(odd, 24), 33075u);
    // The data must come back untouched. In the first case the format chunk would end at byte 36
    // but only 30 are there. In the last, 0xFFFFFFF8 plus the 8-byte chunk header is exactly 2^32,
    // which is zero in 32 bits, so the search would not advance.
    const std::string unchanged[] = {
        wav_header(22050, 44100).substr(0, 30),  // the format chunk does not fit
        "RIFF\0\0\0\0WAVEfmt",                   // 15 bytes
        wav_header(22050, 44100),                // pitch 100
        "RIFX" + wav_header(22050, 44100).substr(4),
        // A chunk size near 4 GiB steps past the end instead of wrapping around.
        "RIFF" + std::string(4, '\0') + "WAVE" + "junk" + std::string("\xF8\xFF\xFF\xFF", 4) +
            wav_header(22050, 44100).substr(12),
    };
    for (std::size_t i = 0; i < std::size(unchanged); ++i) {
        SCOPED_TRACE(i);
        std::string data = unchanged[i];
        // Index 2 is the case whose header is good and whose pitch changes nothing.
        apply_pitch(data, i == 2 ? 1.0 : 1.5);
        EXPECT_EQ(data, unchanged[i]);
    }
}

}  // namespace
}  // namespace brivol
