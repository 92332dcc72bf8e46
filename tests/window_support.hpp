#pragma once

// Helpers of the window tests: an Xvfb display of their own and interface files in memory.

#include "config.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brivol::testing_support {

// A display of our own: Xvfb on the first free display number (no race between parallel tests).
class Display {
public:
    Display() {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        const auto fd_text = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd fd{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&fd, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        name_ = ":" + number;
    }
    ~Display() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Plain files in memory, served like the embedded ones.
class MemoryAssets : public brivol::AssetSource {
public:
    std::map<std::string, std::string> files;
    std::optional<std::string> get(std::string_view key) const override {
        const auto it = files.find(std::string(key));
        return it == files.end() ? std::nullopt : std::optional(it->second);
    }
    std::vector<std::string> keys() const override { return {}; }
    std::vector<std::string> script_hashes(std::string_view) const override { return {}; }
};

}  // namespace brivol::testing_support
