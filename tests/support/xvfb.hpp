#pragma once

// A display of a test's own: Xvfb on the first free display number (no race between parallel
// tests), stopped at the end.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace brivol::testing_support {

// Make it on the test's main thread: the server also ends, cleanly, with the thread that
// started it, so that a test program killed at its time limit leaves no server behind.
class XvfbDisplay {
public:
    XvfbDisplay() {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        const auto fd_text = std::to_string(fds[1]);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd fd{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&fd, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        name_ = ":" + number;
    }
    // SIGTERM, never SIGKILL: a server killed outright leaves its socket in /tmp/.X11-unix.
    ~XvfbDisplay() {
        siginfo_t info{};
        // Only while it is still a child of this process: the test program's own clean-up may
        // have ended and reaped it already, and its number may belong to another process since.
        if (pid_ > 0 &&
            waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace brivol::testing_support
