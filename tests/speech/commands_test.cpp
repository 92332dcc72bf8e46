/*
 * Calls the speech commands by name through the shell, as the interface would, and compares their
 * JSON answers as text. Program builds a headless application on a temporary folder, starts it,
 * then puts an engine and one voice in place. The calls share that program and run in order, so an
 * uninstallation shows in the catalogue read after it. At the end the engine's own log tells which
 * processes the calls started and with what arguments.
 */
#include "speech/commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/startup.hpp"
#include "json/json.hpp"
#include "shell/headless_host.hpp"
#include "speech/engine.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The program's setup on a headless host, with the stand-in engine and the voice "gilles"
// installed in its speech folder.
struct Program {
    Program() {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The audio driver is chosen before this call, so that sound needs no real device.
        install_app(shell);
        started = static_cast<bool>(shell.host().start());
        fs::create_directories(engine_exe_path(folder).parent_path());
        // The files arrive after the start, so the first catalogue can list "gilles" as installed
        // only if the disk is read at the time of the call.
        fs::copy_file(BRIVOL_FAKE_PIPER, engine_exe_path(folder));
        fs::create_directories(folder / "voices");
        std::ofstream(model_path(folder, "fr_FR-gilles-low")) << "model";
        std::ofstream(model_config_path(folder, "fr_FR-gilles-low")) << "{}";
    }
    // Keeps each start line from "--model" on, which drops the process id and working folder that
    // change from run to run.
    std::vector<std::string> engine_starts() const {
        std::ifstream in(engine_exe_path(folder).parent_path() / "calls.log");
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("start "))
                found.push_back(line.substr(line.find("--model")));
        return found;
    }
    // Declared before the shell, which takes its path, and therefore destroyed after it.
    TempDir dir;
    HeadlessShell shell{AppContext{compiled_config(), nullptr}, dir.path};
    bool started = false;
    fs::path folder = dir.path / "com.brivol.app" / "tts";
};

// The answers are compared as text, so the order of the voices and of their keys counts. The flag
// changes "gilles" alone.
std::string catalogue(bool gilles) {
    return std::string(R"([{"id":"siwis","name":"Siwis","pick_reader":false,"installed":false},)") +
           R"({"id":"tom","name":"Tom","pick_reader":false,"installed":false},)" +
           R"({"id":"gilles","name":"Gilles","pick_reader":false,"installed":)" +
           (gilles ? "true" : "false") + "}," +
           R"({"id":"jessica","name":"Jessica","pick_reader":false,"installed":false},)" +
           R"({"id":"pierre","name":"Pierre","pick_reader":false,"installed":false},)" +
           R"({"id":"mls","name":"Lecteurs variés","pick_reader":true,"installed":false}])";
}

TEST(TtsCommands, AnswersThroughTheDispatcher) {
    // The voices' files are asked of a closed local port instead of their site.
    ::setenv("https_proxy", "http://127.0.0.1:1", 1);
    // Built after the proxy is set, so the downloads of this program meet the closed port.
    Program program;
    ASSERT_TRUE(program.started);
    const std::string siwis_missing =
        json_string("La voix « Siwis » n'est pas installée : installe-la dans Lecture vocale.");
    struct Case {
        const char* name;
        json::Object args;
        Answer answer;
    };
    // The order matters: "gilles" must speak before it is uninstalled, and the last catalogue
    // shows the removal. Settings of "{}" fall back to Siwis, which isn't installed here, hence
    // that refusal.
    const Case cases[] = {
        {"tts_catalog", {}, {true, catalogue(true)}},
        {"tts_try",
         {{"text", "Bonjour"}, {"settings", R"({"voice":"gilles","rate":200})"}},
         {true, "null"}},
        {"tts_try", {{"text", "Bonjour"}, {"settings", "{}"}}, {false, siwis_missing}},
        {"tts_try",
         {{"text", "Bonjour"}, {"settings", R"({"volume":"fort"})"}},
         {false, json_string("Réglages invalides : " +
                             TtsSettings_from_json(R"({"volume":"fort"})").error().message)}},
        {"tts_preview", {{"voice", "gilles"}}, {true, "null"}},
        {"tts_preview", {{"voice", "gilles"}, {"reader", 4}}, {true, "null"}},
        {"tts_preview",
         {{"voice", "mls"}, {"reader", 7}},
         {false, json_string("La voix « Lecteurs variés » n'est pas installée : installe-la dans "
                             "Lecture vocale.")}},
        {"tts_preview", {{"voice", "robot"}}, {false, json_string("Voix inconnue : « robot ».")}},
        {"tts_install", {{"voice", "robot"}}, {false, json_string("Voix inconnue : « robot ».")}},
        {"tts_install",
         {{"voice", "tom"}},
         {false, json_string("Téléchargement impossible (fr_FR-tom-medium.onnx.json) : "
                             "Couldn't connect to server")}},
        {"tts_uninstall", {{"voice", "robot"}}, {false, json_string("Voix inconnue : « robot ».")}},
        {"tts_uninstall", {{"voice", "gilles"}}, {true, catalogue(false)}},
        {"tts_catalog", {}, {true, catalogue(false)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + json::to_text(json::BufferedValue(c.args)));
        // Waiting for the answer keeps one call from overtaking the next.
        EXPECT_EQ(wait(program.shell.call(c.name, c.args)), c.answer);
    }
    // tts_try spoke with its unsaved voice and rate; the previews kept that engine.
    const std::vector<std::string> starts = {
        "--model " + model_path(program.folder, "fr_FR-gilles-low").string() +
            " --speaker 0 --length_scale 0.500 --json-input --quiet",
        "--model " + model_path(program.folder, "fr_FR-gilles-low").string() +
            " --speaker 0 --length_scale 1.000 --json-input --quiet"};
    // Rate 200 gives a length scale of 100 / 200 = 0.500. The first preview speaks at 1.000 and
    // needs a second process; the next one asks for reader 4, which comes down to speaker 0 for
    // this voice, so it starts none.
    EXPECT_EQ(program.engine_starts(), starts);
}

}  // namespace
}  // namespace brivol
