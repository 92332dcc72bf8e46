// Every test program runs in a home folder of its own, removed at the end: nothing is written
// into the real home, and temporary folders left by a death test's child go with it.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // A death test's child inherits its parent's home: it neither makes nor removes one.
    const bool own = std::getenv("BRIVOL_TEST_HOME") == nullptr;
    fs::path home;
    if (own) {
        std::string pattern = (fs::temp_directory_path() / "brivol-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return 2;
        home = pattern;
        const std::pair<const char*, fs::path> variables[] = {
            {"BRIVOL_TEST_HOME", home},
            {"HOME", home},
            {"TMPDIR", home / "tmp"},
            {"XDG_DATA_HOME", home / ".local" / "share"},
            {"XDG_CACHE_HOME", home / ".cache"},
            {"XDG_CONFIG_HOME", home / ".config"},
            {"XDG_STATE_HOME", home / ".local" / "state"},
        };
        for (const auto& [name, value] : variables) {
            std::error_code ec;
            fs::create_directories(value, ec);
            ::setenv(name, value.c_str(), 1);
        }
    }
    // A started program's service connection stays on this machine, where nothing listens on
    // port 1; tests that need the service start their own and say where.
    ::setenv("BRIVOL_BACKEND_URL", "ws://127.0.0.1:1/ws", 1);
    // The game-mod bridge of a started program listens on a port the system chooses.
    ::setenv("BRIVOL_MINECRAFT_PORT", "0", 1);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (own) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return status;
}
