#include "platform/session_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text.hpp"

namespace brivol {
namespace {

pid_t bus_pid = -1;
// The file of the bus's socket, removed once the bus has ended.
std::string bus_socket;

void end_session_bus() {
    if (bus_pid <= 0)
        return;
    // The group holds the bus and the services it started (the accessibility helpers), which a
    // bus that has gone away does not always end.
    if (kill(-bus_pid, SIGTERM) != 0)
        kill(bus_pid, SIGTERM);
    waitpid(bus_pid, nullptr, 0);
    bus_pid = -1;
    // A bus that had printed its address but not yet taken its signals ends without removing
    // its socket.
    struct stat info {};
    if (!bus_socket.empty() && lstat(bus_socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        unlink(bus_socket.c_str());
}

// `value` in a D-Bus address: bytes other than letters, digits and "-_/.\*" as "%XX".
std::string address_value(std::string_view value) {
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || (ch != '\0' && std::strchr("-_/.\\*", ch));
        if (plain) {
            out += ch;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            out += escaped;
        }
    }
    return out;
}

// The path of a "unix:path=" address, "" for any other.
std::string socket_path(std::string_view address) {
    constexpr std::string_view prefix = "unix:path=";
    if (!address.starts_with(prefix))
        return {};
    auto value = address.substr(prefix.size());
    value = value.substr(0, value.find(','));
    std::string path;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && hex_digit_value(value[i + 1]) >= 0 &&
            hex_digit_value(value[i + 2]) >= 0) {
            path += static_cast<char>(hex_digit_value(value[i + 1]) * 16 +
                                      hex_digit_value(value[i + 2]));
            i += 2;
        } else {
            path += value[i];
        }
    }
    return path;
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
    // In the user's temporary folder, like the program's other temporary files, when the
    // socket's path fits there ("/dbus-" and ten letters).
    const char* tmp = std::getenv("TMPDIR");
    const bool fits = tmp && *tmp && std::strlen(tmp) + 16 < sizeof(sockaddr_un::sun_path);
    const std::string listen = "--address=unix:tmpdir=" + address_value(fits ? tmp : "/tmp");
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
               listen.c_str(), print_address.c_str(), static_cast<char*>(nullptr));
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
    bus_socket = socket_path(address);
    if (address.empty()) {
        end_session_bus();
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::at_quick_exit(&end_session_bus);
}

}  // namespace brivol
