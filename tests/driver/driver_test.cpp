/*
 * Runs the driver program as a real child process and checks its line protocol, its exit status
 * and the files it leaves behind. A helper class owns the process and the two pipe ends: requests
 * go in one per line, and replies are read back through a buffer that skips events. Each test
 * gives the child a fresh data folder. Input must be closed before waiting for a normal exit,
 * because the driver reads until its input ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/json.hpp"
#include "support/support.hpp"

extern char** environ;

using brivol::testing_support::TempDir;

namespace {

// The driver as a child process with pipes on stdin and stdout.
class Driver {
public:
    explicit Driver(const std::filesystem::path& data_home) {
        int in[2], out[2];
        // Close-on-exec keeps the original pipe ends out of the child. If it inherited the write
        // end of its own stdin, closing ours would not give it an end of input.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates on 0 and 1 do not carry the close-on-exec flag, so these two survive the
        // exec.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child gets these two variables and nothing of the test's own environment, so its
        // data lands in the given folder whatever the user has set.
        std::vector<std::string> env = {"XDG_DATA_HOME=" + data_home.string(), "HOME=/nonexistent"};
        std::vector<char*> envp;
        // The pointers refer into the strings of env, which must stay unchanged until the spawn.
        // The list has to end with a null pointer.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(BRIVOL_DRIVER), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, BRIVOL_DRIVER, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends were closed just above. Were the write end of its stdout still open
        // here, reading would not report the end of output after the child exits.
        stdin_ = in[1];
        stdout_ = out[0];
    }
    // Covers a test that stops early: a child not yet waited for is killed and reaped. After
    // wait_exit() pid_ is -1, so no signal goes to a number the system may have reused.
    ~Driver() {
        close_input();
        if (stdout_ >= 0)
            ::close(stdout_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void send(std::string_view line) {
        std::string text(line);
        text += '\n';
        ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // May be called twice, as the destructor does after a test that closed the input itself; the
    // -1 turns the second call into a no-op.
    void close_input() {
        if (stdin_ >= 0)
            ::close(stdin_);
        stdin_ = -1;
    }
    // The next line that is not an event, or "" after 10 s or at the end of output. Events
    // (the game-mod bridge's status at start-up) come whenever their task runs.
    std::string line() {
        // One deadline for the whole call, so a stream of events cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // Looks in the buffer before reading, since one read may bring several lines or part
            // of one. The rest stays for the next call.
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (text.starts_with(R"({"event":)"))
                    continue;
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "";
            pollfd fd{stdout_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char chunk[4096];
            const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
            // At the end of output an unfinished last line stays in the buffer and the caller gets
            // "".
            if (n <= 0)
                return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Waits without a time limit, so the child must already be on its way out. Gives -1 when a
    // signal ended it instead of a normal exit.
    int wait_exit() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

}  // namespace

// The order of the cases matters, because one process serves them: the window is closed for id 1,
// opened by "two" and therefore open for id 3. Each answer is read before the next request goes
// out. Id 8 comes from the default window and is refused for its origin alone. The line that is
// not JSON gets an error without an id.
TEST(Driver, AnswersCommandLines) {
    TempDir dir;
    Driver driver(dir.path);
    struct Case {
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {R"({"id":1,"command":"coach_window_is_open"})", R"({"id":1,"ok":false})"},
        {R"({"id":"two","command":"coach_window_open","args":{}})", R"({"id":"two","ok":null})"},
        {R"({"id":3,"command":"coach_window_is_open","args":{}})", R"({"id":3,"ok":true})"},
        {R"({"id":4,"command":"coach_window_opacity","args":{"percent":50}})",
         R"({"id":4,"ok":null})"},
        {R"({"id":5,"command":"coach_window_opacity","args":{}})",
         R"({"id":5,"error":"invalid args `percent` for command `coach_window_opacity`: command coach_window_opacity missing required key percent"})"},
        {R"({"id":6,"command":"sounds_play","args":{"file":"x.mp3","volume":1}})",
         R"({"id":6,"error":"Le son « x » n'existe plus."})"},
        {R"({"id":7,"command":"coach_window_close","window":"coach"})", R"({"id":7,"ok":null})"},
        {R"({"id":8,"command":"coach_window_is_open","origin":"https://www.tiktok.com"})",
         R"({"id":8,"error":"Command coach_window_is_open not allowed by ACL"})"},
        {R"({"id":9,"command":"plugin:dialog|message","args":{"message":"x"}})",
         R"({"id":9,"error":"Command plugin:dialog|message not allowed by ACL"})"},
        {R"({"id":10,"command":"coach_window_opacity","body_base64":"AAEC","headers":{"x-file-name":"a"}})",
         R"({"id":10,"error":"invalid args `percent` for command `coach_window_opacity`: command coach_window_opacity expected a value for key percent but the IPC call used a bytes payload"})"},
        {"not json", R"({"error":"invalid request: expected ident at line 1 column 2"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        driver.send(c.request);
        EXPECT_EQ(driver.line(), c.answer);
    }
    driver.close_input();
    // Shows that the driver wrote no further answer once its input ended.
    EXPECT_EQ(driver.line(), "");
    EXPECT_EQ(driver.wait_exit(), 0);
    EXPECT_EQ(std::filesystem::file_size(dir.path / "com.brivol.app" / "channel-secret"), 64u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "com.brivol.app" / "sounds"));
}

// A regular file stands where the program needs its "sounds" folder, so the start fails. The
// driver then ends with 101 before reading any request, and the reason goes to stderr, which
// leaves stdout empty.
TEST(Driver, SetupFailureEndsWithStatus101) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "com.brivol.app");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child starts.
    std::ofstream(dir.path / "com.brivol.app" / "sounds") << "x";
    Driver driver(dir.path);
    EXPECT_EQ(driver.line(), "");
    EXPECT_EQ(driver.wait_exit(), 101);
}
