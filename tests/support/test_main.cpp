// Every test program runs in a home folder of its own, removed at the end: nothing is written
// into the real home, and temporary folders left by a death test's child go with it.

#include "support/processes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using brivol::testing_support::child_processes;
using brivol::testing_support::TempDir;
using brivol::testing_support::wait_for_end;

// Asked to end first, and made to only when they have not within the time: an X server killed
// outright leaves its socket in /tmp/.X11-unix.
void end_child_processes() {
    const std::vector<pid_t> children = child_processes();
    for (const pid_t child : children) ::kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const pid_t child : children) {
        wait_for_end(child, deadline);
        if (::waitpid(child, nullptr, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // A death test's child inherits its parent's home: it neither makes nor removes one.
    const bool own = std::getenv("BRIVOL_TEST_HOME") == nullptr;
    std::optional<TempDir> own_home;
    if (own) {
        const fs::path& home = own_home.emplace().path;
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
    // No session bus: GLib would otherwise autolaunch one for the windows of a test, which would
    // outlive it and leave its socket in /tmp. Tests of the program's own bus unset this.
    ::setenv("DBUS_SESSION_BUS_ADDRESS",
             ("unix:path=" + (fs::temp_directory_path() / "no-session-bus").string()).c_str(), 1);
    // A started program's service connection stays on this machine, where nothing listens on
    // port 1; tests that need the service start their own and say where.
    ::setenv("BRIVOL_BACKEND_URL", "ws://127.0.0.1:1/ws", 1);
    // The game-mod bridge of a started program listens on a port the system chooses.
    ::setenv("BRIVOL_MINECRAFT_PORT", "0", 1);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (own) {
        // WebKit's helpers would still write their caches into the home after its removal.
        end_child_processes();
        own_home.reset();
    }
    return status;
}
