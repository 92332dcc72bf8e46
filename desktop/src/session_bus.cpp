#include "session_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brivol {
namespace {

pid_t bus_pid = -1;

void end_session_bus() {
    if (bus_pid <= 0)
        return;
    // The group holds the bus and the services it started (the accessibility helpers), which a
    // bus that has gone away does not always end.
    if (kill(-bus_pid, SIGTERM) != 0)
        kill(bus_pid, SIGTERM);
    waitpid(bus_pid, nullptr, 0);
    bus_pid = -1;
}

// The places GLib looks for a session bus before it autolaunches one.
bool session_has_bus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat info {};
    const std::string socket = std::string(runtime) + "/bus";
    return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The bus's address line, or "" when none came within the time.
std::string read_address(int fd) {
    std::string address;
    pollfd ready{fd, POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) > 0 && read(fd, &c, 1) == 1 && c != '\n') address += c;
    return c == '\n' ? address : std::string();
}

}  // namespace

void own_session_bus_if_none() {
    if (session_has_bus())
        return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const std::string print_address = "--print-address=" + std::to_string(fds[1]);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        fcntl(fds[1], F_SETFD, 0);
        // The services it starts (the accessibility helpers) would write to the user's terminal.
        if (const int none = open("/dev/null", O_RDWR | O_CLOEXEC); none >= 0) {
            dup2(none, 0);
            dup2(none, 1);
            dup2(none, 2);
        }
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--syslog-only",
               print_address.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    setpgid(pid, pid);  // also here: the group must exist before it is signalled
    const std::string address = read_address(fds[0]);
    close(fds[0]);
    bus_pid = pid;
    if (address.empty()) {
        end_session_bus();
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::at_quick_exit(&end_session_bus);
}

}  // namespace brivol
