/*
 * Starts the app against throwaway folders and checks what it leaves on disk, which state it
 * registers and how its failures read. The usual path is to prepare a TempDir, build a
 * HeadlessShell on it, call install_app, start the host, then query the shell. Files must be laid
 * out before start, because the setup hook reads and creates them during that call. Some tests
 * steer the code through environment variables, which belong to the whole process, so the order of
 * the setenv calls matters. The death tests call build_context_on_thread and run directly, since a
 * failure there ends the process.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <typeindex>

#include "actions/engine.hpp"
#include "app/startup.hpp"
#include "game/bridge.hpp"
#include "platform/files.hpp"
#include "rules/speech.hpp"
#include "service/account.hpp"
#include "service/export.hpp"
#include "service/protect.hpp"
#include "service/server_bridge.hpp"
#include "shell/headless_host.hpp"
#include "speech/state.hpp"
#include "support/support.hpp"
#include "updater.hpp"

using namespace brivol;
using namespace brivol::testing_support;

// The home path does not exist beforehand, so start has to create the missing parents as well as
// com.brivol.app and its sounds folder.
TEST(Setup, FirstStartCreatesFoldersAndSecret) {
    TempDir dir;
    const auto home = dir.path / "deep" / "share";
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, home);
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    const auto folder = home / "com.brivol.app";
    EXPECT_TRUE(std::filesystem::is_directory(folder / "sounds"));
    auto secret = read_file(folder / "channel-secret", 4096);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->size(), 64u);
    EXPECT_EQ(shell.host().window_labels(), std::vector<std::string>{"main"});
    const auto main = shell.host().window("main");
    EXPECT_EQ(main->size, (PhysicalSize{1280, 800}));
    EXPECT_EQ(main->settings.background, (Rgba{9, 9, 11, 255}));
}

TEST(Setup, FailuresStopStartUp) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> prepare;
        std::string error;
        std::vector<std::type_index> registered;  // before the failing step
    };
    // The two cases pin the order of the setup steps. A plain file named sounds stops the hook
    // with nothing registered, so that folder is made before the first record. A folder in place
    // of channel-secret stops it after three records, so the secret is read only once those are in
    // place. Moving a step changes these lists.
    const Case cases[] = {
        {"sounds is a file",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             std::ofstream(folder / "sounds") << "x";
         },
         "Failed to setup app: error encountered during setup hook: Not a directory",
         {}},
        {"secret is a folder",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder / "channel-secret");
         },
         "Failed to setup app: error encountered during setup hook: Is a directory",
         {typeid(BridgeState), typeid(TtsState), typeid(TikTokAccount)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The app folder does not exist yet, so each prepare function creates it first; an
        // ofstream would not create missing parents and would fail silently.
        c.prepare(dir.path / "com.brivol.app");
        HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
        install_app(shell);
        auto started = shell.host().start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, c.error);
        EXPECT_EQ(shell.registered(), c.registered);
        EXPECT_EQ(shell.host().window_labels(),
                  std::vector<std::string>{"main"});  // created before
    }
}

// An absolute XDG_DATA_HOME is used as it is. A relative one is ignored in favour of .local/share
// under HOME, just as when the variable is unset, and with neither variable there is no folder at
// all. One shell answers all four questions, so app_data_dir has to read the environment on each
// call instead of keeping its first answer.
TEST(Setup, AppDataFolderFollowsXdgDataHome) {
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    HeadlessShell shell(AppContext{compiled_config(), nullptr});
    EXPECT_EQ(shell.app_data_dir().value(), "/tmp/xdg-data/com.brivol.app");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(shell.app_data_dir().value(), "/home/someone/.local/share/com.brivol.app");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(shell.app_data_dir().value(), "/home/someone/.local/share/com.brivol.app");
    ::unsetenv("HOME");
    EXPECT_FALSE(shell.app_data_dir());
}

TEST(Setup, ContextIsBuiltOnItsOwnThread) {
    std::thread::id builder;
    std::size_t stack = 0;
    // The lambda writes to locals that are read right after the call, so build_context_on_thread
    // must not return before its thread has finished with them.
    const AppContext context = build_context_on_thread([&builder, &stack] {
        builder = std::this_thread::get_id();
        pthread_attr_t attr;
        // If the attributes cannot be read, stack stays 0 and the size check below fails instead
        // of passing unnoticed.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        return std::shared_ptr<const AssetSource>();
    });
    EXPECT_NE(builder, std::this_thread::get_id());
    // The expected stack is 8 MiB, that is 8388608 bytes, asked for explicitly and so independent
    // of the limit the process inherits.
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    EXPECT_EQ(context.config.identifier, "com.brivol.app");
}

TEST(Setup, StartFailuresEndWithStatus101) {
    // In this style the child process runs the binary again and repeats the test body up to the
    // tested statement, instead of going on from a fork of a process that may have threads. Each
    // child therefore does the folder and environment steps below for itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto throwing_assets = []() -> std::shared_ptr<const AssetSource> {
        throw std::runtime_error("no assets");
    };
    EXPECT_EXIT(build_context_on_thread(throwing_assets), testing::ExitedWithCode(101),
                "the generated application context panicked during its creation");

    const auto no_assets = [] { return std::shared_ptr<const AssetSource>(); };
    // The factory throws before a host exists, so this covers the path where run reports the
    // exception's own text after its fixed prefix.
    const auto failing_host = []() -> std::unique_ptr<WindowHost> {
        throw std::runtime_error("cannot open display");
    };
    EXPECT_EXIT(run(failing_host, no_assets), testing::ExitedWithCode(101),
                "error while running the application: cannot open display");

    TempDir dir;
    std::filesystem::create_directories(dir.path / "com.brivol.app");
    // run takes no data path, so the blocked folder reaches it through XDG_DATA_HOME. The file
    // named sounds causes the same failure as in FailuresStopStartUp, but here it has to end the
    // process with status 101.
    std::ofstream(dir.path / "com.brivol.app" / "sounds") << "x";
    ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    const auto headless = []() -> std::unique_ptr<WindowHost> {
        return std::make_unique<HeadlessHost>();
    };
    EXPECT_EXIT(run(headless, no_assets), testing::ExitedWithCode(101),
                "Failed to setup app: error encountered during setup hook: Not a directory");
}

TEST(Setup, UnwritableDataFolderStopsStartUp) {
    // Nobody, root included, may create folders in /sys.
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, "/sys/brivol-test");
    install_app(shell);
    auto started = shell.host().start();
    ASSERT_FALSE(started);
    // Root passes the permission bits and is then refused by the file system itself, while another
    // user is already stopped by the bits. The expected text follows the effective user so that
    // the test holds for both.
    const std::string cause = ::geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    EXPECT_EQ(started.error().message,
              "Failed to setup app: error encountered during setup hook: " + cause);
    EXPECT_TRUE(shell.registered().empty());  // nothing built before the folder
}

// What writes killed before their rename left is removed at start, in every folder whose files
// the program replaces; files that only look alike stay.
TEST(Setup, StartRemovesLeftoversOfKilledWrites) {
    TempDir dir;
    const auto folder = dir.path / "com.brivol.app";
    ::setenv("APPDATA", dir.path.c_str(), 1);
    // The mods folder is found through APPDATA, which now points into the TempDir, so the clean-up
    // looks for the game folder there.
    const auto mods = dir.path / ".minecraft" / "mods";
    const auto executable = current_executable().value();
    std::filesystem::create_directories(folder / "sounds");
    std::filesystem::create_directories(mods);
    struct Case {
        std::filesystem::path path;
        bool removed;
    };
    // A leftover is a dot, the name of a file the program replaces, another dot and six letters or
    // digits, as in .tts.json.Ab12Cd. The entries that stay each break one part: an unknown name,
    // a suffix of seven characters, no leading dot, a sound that is not an mp3, or another
    // program's jar.
    const Case cases[] = {
        {folder / ".tts.json.Ab12Cd", true},
        {folder / ".channel-secret.x9Y8z7", true},
        {folder / ".coach-window.json.QWERTY", true},
        {folder / ".tiktok-session.json.000000", true},
        {folder / ".session-key.a1b2c3", true},
        {folder / "sounds" / ".Klaxon.mp3.Ab12Cd", true},
        {mods / ".brivol-minecraft-1.0.0.jar.Ab12Cd", true},
        {executable.parent_path() / ("." + executable.filename().string() + ".Ab12Cd"), true},
        {folder / ".notes.txt.Ab12Cd", false},
        {folder / ".tts.json.backup1", false},
        {folder / "tts.json.Ab12Cd", false},
        {folder / "sounds" / ".Klaxon.txt.Ab12Cd", false},
        {mods / ".other-mod.jar.Ab12Cd", false},
    };
    for (const auto& c : cases) std::ofstream(c.path) << "x";
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(std::filesystem::exists(c.path), !c.removed);
    }
    // Entry 7 lies beside the test executable, outside the TempDir, so it is removed by hand in
    // case start left it. The index depends on the order of the table above.
    std::filesystem::remove(cases[7].path);
    ::unsetenv("APPDATA");
}

TEST(Setup, InvalidSpeechSettingsGiveTheDefaults) {
    // Three ways to be invalid: text that is not JSON, JSON with a string where a boolean belongs,
    // and bytes that are not UTF-8.
    const std::string texts[] = {"{pas du json", R"({"enabled":"oui"})", "\xff\xfe"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        TempDir dir;
        const auto folder = dir.path / "com.brivol.app";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "tts.json") << text;
        HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
        install_app(shell);
        ASSERT_TRUE(shell.host().start());
        const auto speech = shell.state<TtsState>();
        ASSERT_NE(speech, nullptr);
        EXPECT_EQ(speech->settings(), normalize_tts_settings(TtsSettings{}));
        // Falling back to the defaults must not write them out: the unreadable file keeps its
        // exact bytes.
        EXPECT_EQ(read_file(folder / "tts.json", 4096).value(), text);
    }
}

TEST(Setup, RecordsAreRegisteredInOrder) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    const std::type_index order[] = {
        typeid(BridgeState),   typeid(TtsState),      typeid(TikTokAccount), typeid(WatcherHandle),
        typeid(ActionsEngine), typeid(ExportsClient), typeid(ServerBridge)};
    const auto registered = shell.registered();
    auto at = registered.begin();
    for (const auto& type : order) {
        SCOPED_TRACE(type.name());
        // The search goes on from the previous match, so a type registered too early is not found.
        // Other records may stand between the listed ones without failing the test.
        at = std::find(at, registered.end(), type);
        ASSERT_NE(at, registered.end());
    }
    // Each key reaches its record; the service is not connected yet.
    struct Call {
        std::string name;
        std::string answer;
    };
    const Call answers[] = {
        {"server_connected", "false"},
        {"live_watch", R"({"state":"off"})"},
        {"tiktok_link", R"({"connected":false,"username":null})"},
    };
    for (const auto& c : answers) {
        SCOPED_TRACE(c.name);
        const Answer answer = wait(shell.call(c.name, json::Object{}));
        EXPECT_TRUE(answer.ok);
        // Answers are compared as text, so the order of the JSON members counts as well as their
        // values.
        EXPECT_EQ(answer.json, c.answer);
    }
    EXPECT_NE(shell.state<BridgeState>(), nullptr);
    EXPECT_NE(shell.state<ExportsClient>(), nullptr);
}

TEST(Setup, ClientsCarryTheirAgentsAndLimits) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    install_app(shell);
    ASSERT_TRUE(shell.host().start());
    const auto engine = shell.state<ActionsEngine>();
    const auto speech = shell.state<TtsState>();
    const auto exports = shell.state<ExportsClient>();
    const auto bridge = shell.state<ServerBridge>();
    // The table below dereferences all four pointers while it is being built, so a missing record
    // has to stop the test here.
    ASSERT_TRUE(engine && speech && exports && bridge);
    using namespace std::chrono_literals;
    struct Case {
        const char* client;
        HttpClientSettings settings;
        std::string user_agent;
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        {"sound site", engine->sounds().site->settings(),
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/140.0.0.0 Safari/537.36",
         20s},
        {"actions", engine->outputs().http->settings(), "", 10s},
        {"speech engine", speech->downloads().settings(), "Brivol/0.1.0", 0ms},
        {"service", bridge->http->settings(), "", 0ms},
        {"export", exports->http->settings(), "", 15s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(c.settings.user_agent, c.user_agent);
        EXPECT_EQ(c.settings.time_limit, c.limit);
    }
    // Guards the expected text itself, which is split over two literals: 81 characters with the
    // closing space, plus 30, make 111. A space lost at the join would show here.
    EXPECT_EQ(cases[0].user_agent.size(), 111u);
}

TEST(Setup, StoredSessionIsReadOnce) {
    // No Secret Service answers here: the key lives in the owner-only key file.
    const std::string bus_before =
        std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const std::string session = R"({"session":{"session_id":"s","target_idc":"t"}})";
    const std::string full =
        R"({"session":{"session_id":"s","target_idc":"t"},"username":"ana","owner":"a@b.c"})";
    struct Case {
        const char* what;
        std::function<std::string(const std::filesystem::path& folder)> content;
        std::optional<Stored> stored;
    };
    const Stored bare{{"s", "t"}, std::nullopt, std::nullopt};
    // Plain content counts only if the whole file is one JSON value with a session in it; trailing
    // text or a lone username gives nothing. User name and owner are optional and stay empty when
    // absent.
    const Case cases[] = {
        {"plain, session only", [&](const auto&) { return session; }, bare},
        {"plain, followed by more text", [&](const auto&) { return session + " x"; }, std::nullopt},
        {"plain, no session", [](const auto&) { return std::string(R"({"username":"ana"})"); },
         std::nullopt},
        {"protected, its key kept",
         [&](const std::filesystem::path& folder) {
             // This writes the key into the app folder under the name that start looks for, so the
             // app can open what was protected here.
             ProtectionKeys keys(folder / "session-key", false);
             return protect(full, keys.for_writing().value());
         },
         Stored{{"s", "t"}, "ana", "a@b.c"}},
        {"protected, its key gone",
         [&](const std::filesystem::path&) {
             // This key is never saved, so start has nothing that opens the content and must
             // report no stored session.
             ProtectionKey other{};
             other.fill(7);
             return protect(full, other);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto folder = dir.path / "com.brivol.app";
        std::filesystem::create_directories(folder);
        // The folder has to exist first, because one of the content functions puts its key file
        // there.
        const std::string content = c.content(folder);
        std::ofstream(folder / "tiktok-session.json", std::ios::binary) << content;
        HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
        install_app(shell);
        ASSERT_TRUE(shell.host().start());
        const auto account = shell.state<TikTokAccount>();
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(account->stored(), c.stored);
        // This holds in every case, even where the stored record names an owner: reading the file
        // alone does not set owner_key.
        EXPECT_EQ(account->owner_key(), std::nullopt);
        // Start leaves the file byte for byte as it was, including content it could not use and
        // plain content it could.
        EXPECT_EQ(read_file(folder / "tiktok-session.json", 1 << 16).value(), content);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_before.c_str(), 1);
}
