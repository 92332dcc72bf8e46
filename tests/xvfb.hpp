/*
 * Starts an X server as a child process, learns its display number through a pipe, and terminates
 * and reaps it when the object is destroyed.
 */
#pragma once

// A display of a test's own: Xvfb on the first free display number (no race between parallel
// tests), stopped at the end.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace brivol::testing_support {

class XvfbDisplay {
public:
    XvfbDisplay() {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        const auto fd_text = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            // Reached only when exec fails; skips the exit handlers and stdio buffers inherited
            // from the test process.
            _exit(127);
        }
        // Drops the parent's own write end, so read reports end of file if the child dies early.
        close(fds[1]);
        std::string number;
        pollfd fd{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&fd, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // Reading "99\n" gives ":99".
        name_ = ":" + number;
    }
    ~XvfbDisplay() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // A copy would signal and wait for the same pid twice.
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace brivol::testing_support
