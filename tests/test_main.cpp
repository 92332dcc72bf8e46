// Every test program runs in a home folder of its own, removed at the end: nothing is written
// into the real home, and temporary folders left by a death test's child go with it.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The processes this one started that are still running (WebKit's helpers, mostly).
std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + end + 1, " %c %ld", &state, &parent) == 2 &&
            parent == ::getpid())
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

}  // namespace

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
        // WebKit's helpers would still write their caches into the home after its removal.
        for (const pid_t child : child_processes()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return status;
}
