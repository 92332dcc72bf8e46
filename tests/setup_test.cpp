/*
 * Starts the program's shell without a display, over a temporary data folder, and checks what
 * set-up leaves on disk, in the shell's state and in the error it returns. The order is fixed: any
 * file that set-up should meet is written first, then the shell is built, install_app() prepares
 * it and start() runs the set-up hook. Two tests change XDG_DATA_HOME or HOME for the whole
 * process and do not put them back, so the others here pass their folder explicitly.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <fstream>

#include "files.hpp"
#include "shell/headless_host.hpp"
#include "startup.hpp"
#include "support.hpp"
#include "tts.hpp"
#include "tts_state.hpp"

using namespace brivol;
using namespace brivol::testing_support;

TEST(Setup, FirstStartCreatesFoldersAndSecret) {
    TempDir dir;
    // Neither "deep" nor "share" exists yet, so start-up has to create the missing parents as well
    // as its own folder.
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
    };
    // Each row puts the wrong kind of entry where set-up expects a folder or a file. The error is
    // a fixed prefix followed by the system's text for the failure, so a file at "sounds" ends in
    // "Not a directory".
    const Case cases[] = {
        {"sounds is a file",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             std::ofstream(folder / "sounds") << "x";
         },
         "Failed to setup app: error encountered during setup hook: Not a directory"},
        {"secret is a folder",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder / "channel-secret");
         },
         "Failed to setup app: error encountered during setup hook: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir.path / "com.brivol.app");
        HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
        install_app(shell);
        auto started = shell.host().start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, c.error);
        EXPECT_EQ(shell.host().window_labels(),
                  std::vector<std::string>{"main"});  // created before
    }
}

TEST(Setup, AppDataFolderFollowsXdgDataHome) {
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    // No folder is passed, so app_data_dir() works it out from the environment. The same shell
    // answers differently after each change below, which means the path is not kept from
    // construction.
    HeadlessShell shell(AppContext{compiled_config(), nullptr});
    EXPECT_EQ(shell.app_data_dir().value(), "/tmp/xdg-data/com.brivol.app");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_DATA_HOME is ignored, not resolved against the current directory, and the
    // path falls back to .local/share under HOME.
    EXPECT_EQ(shell.app_data_dir().value(), "/home/someone/.local/share/com.brivol.app");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(shell.app_data_dir().value(), "/home/someone/.local/share/com.brivol.app");
    ::unsetenv("HOME");
    EXPECT_FALSE(shell.app_data_dir());
}

TEST(Setup, ContextIsBuiltOnItsOwnThread) {
    std::thread::id builder;
    std::size_t stack = 0;
    // The callback writes to locals of this test through references. Reading them afterwards
    // without a lock is sound only because the building thread has finished by the time the
    // context is returned.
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
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    EXPECT_EQ(context.config.identifier, "com.brivol.app");
}

TEST(Setup, StartFailuresEndWithStatus101) {
    // The threadsafe style starts the test program afresh for each death test, instead of only
    // forking a process that may have other threads. The child runs this body again up to its own
    // EXPECT_EXIT, so it makes its own temporary folder and environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto throwing_assets = []() -> std::shared_ptr<const AssetSource> {
        throw std::runtime_error("no assets");
    };
    EXPECT_EXIT(build_context_on_thread(throwing_assets), testing::ExitedWithCode(101),
                "the generated application context panicked during its creation");

    // A null asset source still gives a context, so the failures below come from the host and from
    // set-up, not from building the context.
    const auto no_assets = [] { return std::shared_ptr<const AssetSource>(); };
    const auto failing_host = []() -> std::unique_ptr<WindowHost> {
        throw std::runtime_error("cannot open display");
    };
    EXPECT_EXIT(run(failing_host, no_assets), testing::ExitedWithCode(101),
                "error while running the application: cannot open display");

    TempDir dir;
    std::filesystem::create_directories(dir.path / "com.brivol.app");
    std::ofstream(dir.path / "com.brivol.app" / "sounds") << "x";
    ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    // This host is given no data folder; the blocked "sounds" path is reached through
    // XDG_DATA_HOME, set just above.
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
    // Root passes the permission bits and is refused by the file system itself, so the cause
    // depends on who runs the test.
    const std::string cause = ::geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    EXPECT_EQ(started.error().message,
              "Failed to setup app: error encountered during setup hook: " + cause);
    EXPECT_TRUE(shell.registered().empty());  // nothing built before the folder
}

TEST(Setup, InvalidSpeechSettingsGiveTheDefaults) {
    // Malformed JSON, a string where a boolean belongs, and bytes that are not UTF-8. None of them
    // stops start-up, unlike the folder failures above.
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
        // The rejected file keeps its exact bytes: falling back on the defaults does not write
        // them over what the user had.
        EXPECT_EQ(read_file(folder / "tts.json", 4096).value(), text);
    }
}
