/*
 * Drives the sound commands through a headless shell, from a command name and JSON arguments to
 * the JSON text of the answer. The first test walks one library folder through a series of calls,
 * so its later rows depend on the files that earlier rows added or removed. The second plays
 * library sounds and site previews on the shell's own audio output and judges from the recorded
 * samples whether two of them overlapped. Each test chooses its SDL driver before the shell starts
 * and before anything plays.
 */
#include "sounds/commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "actions/engine.hpp"
#include "app/startup.hpp"
#include "json/json.hpp"
#include "shell/headless_host.hpp"
#include "support/audio_support.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// True once the disk driver has mixed a full-volume play (0.25; previews peak at 0.2).
bool heard_within_ten_seconds(const fs::path& output) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The file is read afresh on each pass, because the audio thread may still be adding to it. An
    // overlap, 0.25 + 0.2 = 0.45, would end the wait too; the peak check at the end of the caller
    // rules that out.
    while (loud_span(disk_samples(output), 2).peak < 0.24f) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Case {
    const char* name;
    json::Object args;
    // Holds JSON text on failure as well, which is why the expected messages below go through
    // json_string.
    Answer answer;
};

TEST(SoundCommands, AnswersThroughTheDispatcher) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempDir dir;
    HeadlessShell shell{AppContext{compiled_config(), nullptr}, dir.path};
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    const fs::path sounds = dir.path / "com.brivol.app" / "sounds";
    const fs::path outside = dir.path / "outside";
    fs::create_directories(outside);
    // The upper-case extension must be accepted, and the listing must put b before Cri, which
    // plain byte order would reverse.
    lavfi_file(sounds / "Cri.MP3", "sine=frequency=440:duration=0.2");
    lavfi_file(sounds / "b.wav", "sine=frequency=440:duration=0.2");
    lavfi_file(outside / "Import.ogg", "sine=frequency=440:duration=0.2");
    std::ofstream(sounds / "texte.mp3") << "pas un son";
    std::ofstream(outside / "notes.txt") << "pas un son";
    // A folder with a sound's name is listed like a sound, yet playing it answers that it no
    // longer exists and deleting it fails.
    fs::create_directory(sounds / "dossier.wav");
    // One answer serves the first import only: Import.ogg and b.wav are copied and notes.txt is
    // skipped, hence 2. As b.wav is already in the library, its copy becomes b (2).wav. The second
    // import gets no files and answers 0.
    shell.host().push_open_answer(
        {outside / "Import.ogg", outside / "notes.txt", sounds / "b.wav"});

    // Only the start of this message is fixed, so it is checked apart from the table, whose rows
    // compare whole answers.
    const std::string unreadable =
        wait(shell.call("sounds_play", json::Object{{"file", "texte.mp3"}, {"volume", 80}})).json;
    EXPECT_TRUE(unreadable.starts_with("\"Ce fichier son n'est pas lisible (")) << unreadable;
    // The order of the rows matters: b (2).wav exists only after the first import, its second
    // deletion must fail, and the last listing shows Import.ogg without it.
    const Case cases[] = {
        {"sounds_list",
         {},
         {true, R"([{"file":"b.wav","name":"b"},{"file":"Cri.MP3","name":"Cri"},)"
                R"({"file":"dossier.wav","name":"dossier"},{"file":"texte.mp3","name":"texte"}])"}},
        {"sounds_play", {{"file", "Cri.MP3"}, {"volume", 255}}, {true, "null"}},
        {"sounds_play",
         {{"file", "sous/cri.mp3"}, {"volume", 50}},
         {false, json_string("Son introuvable : sous/cri.mp3")}},
        {"sounds_play",
         {{"file", "parti.mp3"}, {"volume", 50}},
         {false, json_string("Le son « parti » n'existe plus.")}},
        {"sounds_play",
         {{"file", "dossier.wav"}, {"volume", 50}},
         {false, json_string("Le son « dossier » n'existe plus.")}},
        {"sounds_stop", {}, {true, "null"}},
        {"sounds_check",
         {{"files", json::Array{"b.wav", "parti.mp3", "texte.mp3", "../b.wav"}}},
         {true, R"({"missing":["parti.mp3","../b.wav"],"unreadable":["texte.mp3"]})"}},
        {"sounds_import", {}, {true, "2"}},
        {"sounds_import", {}, {true, "0"}},
        {"sounds_delete", {{"file", "b (2).wav"}}, {true, "null"}},
        {"sounds_delete",
         {{"file", "b (2).wav"}},
         {false, json_string("Suppression impossible : No such file or directory")}},
        {"sounds_delete",
         {{"file", "dossier.wav"}},
         {false, json_string("Suppression impossible : Is a directory")}},
        {"sounds_delete",
         {{"file", "C:cri.mp3"}},
         {false, json_string("Son introuvable : C:cri.mp3")}},
        {"sounds_list",
         {},
         {true, R"([{"file":"b.wav","name":"b"},{"file":"Cri.MP3","name":"Cri"},)"
                R"({"file":"dossier.wav","name":"dossier"},{"file":"Import.ogg","name":"Import"},)"
                R"({"file":"texte.mp3","name":"texte"}])"}},
        {"myinstants_search", {{"query", "  "}}, {true, "[]"}},
        {"myinstants_preview",
         {{"url", "https://ailleurs.example/media/sounds/x.mp3"}},
         {false,
          json_string("Adresse de son refusée : https://ailleurs.example/media/sounds/x.mp3")}},
        {"myinstants_add",
         {{"url", "file:///etc/passwd"}, {"title", "x"}},
         {false, json_string("Adresse de son refusée : file:///etc/passwd")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + json::to_text(json::BufferedValue(c.args)));
        // Each answer is awaited before the next call goes out, so a row can rely on the files its
        // predecessors left.
        EXPECT_EQ(wait(shell.call(c.name, c.args)), c.answer);
    }
}

// Each preview, of the library or of the sound site, stops what audio thread no. 1 plays just
// before it starts: two previews never sound together. SDL's disk driver writes what was mixed.
TEST(SoundCommands, APreviewStopsWhatPlays) {
    TempDir dir;
    const fs::path output = dir.path / "out.raw";
    use_disk_driver(output);
    const fs::path sounds = dir.path / "com.brivol.app" / "sounds";
    fs::create_directories(sounds);
    // The bytes are kept as well as the file, since the site previews below are given data instead
    // of a library name.
    const std::string long_sound =
        lavfi_file(sounds / "long.wav", "aevalsrc=0.25:s=48000:d=20", "-c:a pcm_s16le");
    lavfi_file(sounds / "short.wav", "aevalsrc=0.25:s=48000:d=0.3", "-c:a pcm_s16le");
    {
        HeadlessShell shell{AppContext{compiled_config(), nullptr}, dir.path};
        install_app(shell);
        ASSERT_TRUE(shell.host().start());
        // Lives in the inner scope so that this sender goes away with the shell, before the wait
        // for the device's release.
        const AudioSender audio = shell.state<ActionsEngine>()->sounds().output;
        CoroutineLoop loop;
        const auto preview = [&](std::string data) {
            return within_ten_seconds(
                loop.start(play_preview(audio, std::move(data), myinstants_preview_gain)));
        };
        const Answer played{true, "null"};
        EXPECT_EQ(
            wait(shell.call("sounds_play", json::Object{{"file", "long.wav"}, {"volume", 100}})),
            played);
        // Shows that the play left its decoded sound in the cache, so the check for 0 after the
        // deletion has something to prove.
        EXPECT_EQ(audio.cache()->count(), 1u);
        EXPECT_EQ(
            wait(shell.call("sounds_play", json::Object{{"file", "short.wav"}, {"volume", 100}})),
            played);
        auto site = preview(long_sound);
        ASSERT_TRUE(site && *site);
        site = preview(long_sound);
        ASSERT_TRUE(site && *site);
        EXPECT_EQ(
            wait(shell.call("sounds_play", json::Object{{"file", "short.wav"}, {"volume", 100}})),
            played);
        // On a busy machine every play can be answered before the device mixed anything.
        EXPECT_TRUE(heard_within_ten_seconds(output));
        // A change to the library drops what the output keeps.
        EXPECT_EQ(wait(shell.call("sounds_delete", json::Object{{"file", "long.wav"}})), played);
        EXPECT_EQ(audio.cache()->count(), 0u);
    }
    // The samples are read only once the output is closed, when nothing more can be added to the
    // file.
    ASSERT_TRUE(audio_released());
    const Span heard = loud_span(disk_samples(output), 2);
    // Any overlap would exceed this: 0.4 for two site previews, 0.45 for a site and a library
    // sound, 0.5 for two library sounds.
    EXPECT_NEAR(heard.peak, 0.25f, 0.001f);
    // The 20 s sound was started three times; a single one left to run to its end would give 48000
    // x 20 loud frames.
    EXPECT_LT(heard.loud, 48000u * 10);
}

}  // namespace
}  // namespace brivol
