#pragma once

// A private PulseAudio daemon with one null sink, for tests and benchmarks that need a real
// audio server: started in a folder of its own, frozen and thawed with signals, restarted, and
// killed with its folder removed at the end. This process's clients (SDL included) are pointed
// at it and at nothing else.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace brivol::testing_support {

class PulseServer {
public:
    static constexpr const char* sink = "brivol";
    static constexpr int rate = 48000;

    // Starts the daemon; `failure()` says why when it did not come up within ten seconds.
    PulseServer() {
        std::error_code ec;
        for (const char* sub : {"home", "runtime", "config", "state"})
            std::filesystem::create_directories(dir_.path / sub, ec);
        std::ofstream(dir_.path / "client.conf") << "autospawn = no\n";
        const std::pair<const char*, std::string> client[] = {
            {"PULSE_SERVER", "unix:" + socket().string()},
            {"PULSE_CLIENTCONFIG", (dir_.path / "client.conf").string()},
            {"PULSE_COOKIE", (dir_.path / "cookie").string()},
            {"SDL_AUDIODRIVER", "pulseaudio"},
        };
        for (const auto& [name, value] : client) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            ::setenv(name, value.c_str(), 1);
        }
        start();
    }

    ~PulseServer() {
        stop();
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty once the daemon is up.
    const std::string& failure() const { return failure_; }
    std::filesystem::path socket() const { return dir_.path / "native"; }

    // The server stops answering, as a hung one does, and goes on again.
    void freeze() const { ::kill(pid_, SIGSTOP); }
    void thaw() const { ::kill(pid_, SIGCONT); }

    // Killed outright, then started again on the same socket; false when it did not come up.
    bool restart() {
        stop();
        return start();
    }

    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    bool start() {
        const std::string pulseaudio = "/usr/bin/pulseaudio";
        if (::access(pulseaudio.c_str(), X_OK) != 0) {
            failure_ = "pulseaudio is not installed";
            return false;
        }
        // As root the daemon still runs per user: its folders are given, nothing is shared.
        std::vector<std::string> env = {
            "HOME=" + (dir_.path / "home").string(),
            "XDG_RUNTIME_DIR=" + (dir_.path / "runtime").string(),
            "XDG_CONFIG_HOME=" + (dir_.path / "config").string(),
            "XDG_STATE_HOME=" + (dir_.path / "state").string(),
            "PULSE_RUNTIME_PATH=" + (dir_.path / "runtime").string(),
            "PULSE_STATE_PATH=" + (dir_.path / "state").string(),
            "PATH=/usr/bin:/bin",
        };
        std::vector<std::string> args = {
            pulseaudio,
            "-n",
            "--daemonize=no",
            "--system=false",
            "--exit-idle-time=-1",
            "--disable-shm=true",
            "--use-pid-file=false",
            "--log-target=file:" + (dir_.path / "log").string(),
            "--load=module-null-sink sink_name=" + std::string(sink) +
                " rate=" + std::to_string(rate) + " channels=2",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket().string(),
        };
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid < 0) {
            failure_ = "fork failed";
            return false;
        }
        pid_ = pid;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answers()) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = "pulseaudio ended at start-up (see its log)";
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                failure_ = "pulseaudio did not open its socket within ten seconds";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        failure_.clear();
        return true;
    }

    // The socket takes connections once the modules are loaded, the sink first.
    bool answers() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket().string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const bool ok =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    TempDir dir_;
    pid_t pid_ = -1;
    std::string failure_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// What reaches the daemon's sink, read from its monitor by a `parec` child: when the first loud
// sample arrived after `arm`.
class PulseListener {
public:
    PulseListener() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {
            "/usr/bin/parec",
            "--raw",
            "--format=s16le",
            "--rate=" + std::to_string(PulseServer::rate),
            "--channels=2",
            "--latency-msec=5",
            "-d",
            std::string(PulseServer::sink) + ".monitor",
        };
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { read(); });
        // Streaming once the first bytes come.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!streaming_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~PulseListener() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    PulseListener(const PulseListener&) = delete;
    PulseListener& operator=(const PulseListener&) = delete;

    bool streaming() const { return streaming_.load(); }
    void arm() {
        heard_ns_.store(0);
        armed_.store(true);
    }
    // Seconds from `from` to the first loud sample after arming, or none within `wait`.
    std::optional<double> onset_after(std::chrono::steady_clock::time_point from,
                                      std::chrono::steady_clock::duration wait) const {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (heard_ns_.load() == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto heard =
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(heard_ns_.load()));
        return std::chrono::duration<double>(heard - from).count();
    }

private:
    void read() {
        unsigned char bytes[1024];
        std::size_t kept = 0;  // a sample split between two reads
        for (;;) {
            const ssize_t got = ::read(fd_, bytes + kept, sizeof bytes - kept);
            if (got <= 0)
                return;
            streaming_.store(true);
            const std::size_t have = kept + static_cast<std::size_t>(got);
            const std::size_t whole = have / 2;
            const bool armed = armed_.load();
            for (std::size_t i = 0; armed && i < whole; ++i) {
                std::int16_t sample = 0;
                std::memcpy(&sample, bytes + 2 * i, 2);
                if (sample > 1000 || sample < -1000) {
                    heard_ns_.store(std::chrono::steady_clock::now().time_since_epoch().count());
                    armed_.store(false);
                    break;
                }
            }
            kept = have % 2;
            if (kept)
                bytes[0] = bytes[have - 1];
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> heard_ns_{0};
};

}  // namespace brivol::testing_support
