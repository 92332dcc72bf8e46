#pragma once

// The child processes of a test program, and timed waits for a process to end.

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace brivol::testing_support {

// The processes whose parent is `parent_pid` (this one by default), ended ones not yet waited for
// included.
inline std::vector<pid_t> child_processes(pid_t parent_pid = ::getpid()) {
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
            parent == parent_pid)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// Waits until `pid` has ended or `deadline` has passed; the ended process is not reaped.
inline void wait_for_end(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return;  // already gone
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    pollfd ended{fd, POLLIN, 0};
    ::poll(&ended, 1, static_cast<int>(std::max<milliseconds::rep>(left.count(), 0)));
    ::close(fd);
}

// What a child wrote to its end of a pipe, and how it ended.
struct ChildOutput {
    int status = -1;
    std::string output;
};

// Reads `out` (the parent's end, the child's closed) to its end, closes it and reaps `pid`.
inline ChildOutput read_until_end(int out, pid_t pid) {
    ChildOutput run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out);
    ::waitpid(pid, &run.status, 0);
    return run;
}

}  // namespace brivol::testing_support
