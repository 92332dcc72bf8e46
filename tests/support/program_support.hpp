#pragma once

// The real program as a child process of a window test: on a display of the test's own, with a
// home folder of the test's own, its stderr and stdout read line by line. With
// BRIVOL_TRACE_PAGE=1 the GTK shell writes "brivol-trace: " lines on stderr when the setup step
// is done ("setup-done"), when a page finished loading ("page-loaded <window> <address>") and
// when a page's command call was answered ("call <window> <command> ok|error").

#include "support/processes.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace brivol::testing_support {

// The program on `display` in its own process group, its stderr and stdout on one pipe.
class Program {
public:
    // `extra` adds to (or replaces) the environment. The service address is a loopback port
    // where nothing listens unless `extra` gives one: the program never goes online in a test.
    Program(const std::filesystem::path& program, const std::string& display,
            const std::filesystem::path& home,
            const std::map<std::string, std::string>& extra = {}) {
        // The environment is built before the fork: the child only execs.
        std::map<std::string, std::string> overrides = {
            {"DISPLAY", display},
            {"BRIVOL_TRACE_PAGE", "1"},
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"NO_AT_BRIDGE", "1"},                    // no accessibility bus under Xvfb
            {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},  // no GPU buffers under Xvfb
            {"BRIVOL_BACKEND_URL", "ws://127.0.0.1:1/ws"},
        };
        for (const auto& [name, value] : extra) overrides[name] = value;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto name = std::string(entry.substr(0, entry.find('=')));
            if (!overrides.contains(name))
                env.emplace_back(entry);
        }
        for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};

        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        close(out_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The program's exit code (128 + the signal when a signal ended it), or nothing when it is
    // still running at the end of `limit`.
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        if (pid_ <= 0)
            return std::nullopt;
        wait_for_end(pid_, std::chrono::steady_clock::now() + limit);
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Waits until a line begins with each of `prefixes`, in any order; false when the time is
    // up or the program ended first.
    bool wait_for(const std::vector<std::string>& prefixes, std::chrono::seconds limit) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (auto end = buffer_.find('\n'); end != std::string::npos;
                 end = buffer_.find('\n')) {
                lines_.push_back(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
            }
            if (std::all_of(prefixes.begin(), prefixes.end(),
                            [this](const std::string& p) { return !line(p).empty(); }))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const auto n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid() const { return pid_; }

    // Reads what the program has written so far, without waiting: a long run keeps its pipe
    // from filling, which would hold the program at its next line.
    void drain() {
        for (;;) {
            pollfd fd{out_, POLLIN, 0};
            char chunk[4096];
            if (poll(&fd, 1, 0) <= 0)
                return;
            const auto n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return;
            buffer_.append(chunk, static_cast<std::size_t>(n));
            if (buffer_.size() > 1024 * 1024)
                buffer_.erase(0, buffer_.size() - 64 * 1024);
        }
    }

    // The first line seen that begins with `prefix`, or "".
    std::string line(std::string_view prefix) const {
        for (const auto& l : lines_)
            if (l.starts_with(prefix))
                return l;
        return {};
    }

    std::string transcript() const {
        std::string all;
        for (const auto& line : lines_) all += line + "\n";
        return all + buffer_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

}  // namespace brivol::testing_support
