// Window tests on Xvfb displays of their own. One starts the real program and watches its page
// through the test-only trace (program_support.hpp). Another runs the GTK shell in the test
// process with a probe page that calls commands and reports what it got through a program
// command.

#include "assets.hpp"
#include "shell/builtins.hpp"
#include "shell/command_table.hpp"
#include "shell/gtk_host.hpp"
#include "support/processes.hpp"
#include "support/program_support.hpp"
#include "support/support.hpp"
#include "support/window_support.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Last: the X headers define None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using brivol::testing_support::child_processes;
using brivol::testing_support::MemoryAssets;
using brivol::testing_support::Program;
using brivol::testing_support::TempDir;
using brivol::testing_support::wait_for_end;
using brivol::testing_support::XvfbDisplay;
using namespace std::chrono_literals;

class Window : public testing::Test {
protected:
    TempDir home_;
};

TEST_F(Window, MainWindowLoadsTheStartPageWhoseCallIsAnswered) {
    XvfbDisplay display;
    ASSERT_NE(display.name(), ":") << "Xvfb did not start";
    Program program(BRIVOL_PROGRAM, display.name(), home_.path);
    const std::string setup = "brivol-trace: setup-done";
    const std::string loaded = "brivol-trace: page-loaded ";
    const std::string listen = "brivol-trace: call main plugin:event|listen ";
    const std::string query = "brivol-trace: call main server_connected ";
    ASSERT_TRUE(program.wait_for({setup, loaded, listen, query}, 90s)) << program.transcript();
    EXPECT_EQ(program.line(loaded), loaded + "main brivol://localhost/index.html");
    // The inline start script runs only when its hash is in the policy; its first calls are
    // the event listening and the connection query, each answered through the page interface.
    EXPECT_EQ(program.line(listen), listen + "ok");
    const auto answer = program.line(query);
    EXPECT_TRUE(answer == query + "ok" || answer == query + "error") << answer;
    EXPECT_TRUE(fs::is_directory(home_.path / "data" / "com.brivol.app"));
}

// Asks the top-level window titled `title` to close, as a window manager's close button does;
// false when no such window is shown.
bool close_window(const std::string& display_name, const std::string& title) {
    ::Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    const ::Window root = DefaultRootWindow(display);
    ::Window root_seen = 0, parent = 0, *windows = nullptr;
    unsigned count = 0;
    bool sent = false;
    XQueryTree(display, root, &root_seen, &parent, &windows, &count);
    for (unsigned i = 0; i < count && !sent; ++i) {
        char* name = nullptr;
        if (XFetchName(display, windows[i], &name) && name && title == name) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = windows[i];
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] =
                static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            sent = XSendEvent(display, windows[i], False, NoEventMask, &event) != 0;
        }
        XFree(name);
    }
    XFree(windows);
    XCloseDisplay(display);
    return sent;
}

// The names of the processes that came to this one (as the subreaper of what the program
// started) and are still running once `limit` has passed, apart from those in `before`.
std::vector<std::string> processes_left(const std::set<pid_t>& before, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<pid_t> left;
        for (const pid_t child : child_processes())
            if (!before.contains(child) && waitpid(child, nullptr, WNOHANG) != child)
                left.push_back(child);
        if (left.empty())
            return {};
        if (std::chrono::steady_clock::now() >= deadline) {
            std::vector<std::string> names;
            for (const pid_t child : left) {
                std::string name;
                std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), name);
                names.push_back(name);
            }
            return names;
        }
        wait_for_end(left.front(), deadline);
    }
}

// Unsets variables of this process for the life of the object.
class WithoutVariables {
public:
    explicit WithoutVariables(std::vector<std::string> names) {
        for (const auto& name : names) {
            const char* value = std::getenv(name.c_str());
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name.c_str());
        }
    }
    ~WithoutVariables() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
        }
    }
    WithoutVariables(const WithoutVariables&) = delete;
    WithoutVariables& operator=(const WithoutVariables&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The sockets left under `folder`, by name.
std::vector<std::string> sockets_under(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_socket())
            found.push_back(entry.path().filename().string());
    return found;
}

// Without a session bus, GLib would start one and the accessibility helpers on it, and they would
// outlive the program: whether its start fails or its window is closed, the program ends all it
// started.
TEST_F(Window, TheProgramEndsEveryProcessItStarted) {
    struct Case {
        std::string name;
        bool sounds_is_a_file;  // the setup step fails
        int exit_code;
        std::string line;
    };
    const Case cases[] = {
        {"failed-start", true, 101,
         "Failed to setup app: error encountered during setup hook: Not a directory"},
        {"closed-window", false, 0, "brivol-trace: page-loaded main "},
    };
    // Whatever the program started and left is handed to this process when its parent ends.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const WithoutVariables no_bus({"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A display of its own: GLib would find the bus that the last row's left on it.
        XvfbDisplay display;
        ASSERT_NE(display.name(), ":") << "Xvfb did not start";
        const fs::path home = home_.path / c.name;
        fs::create_directories(home / "data" / "com.brivol.app");
        if (c.sounds_is_a_file)
            std::ofstream(home / "data" / "com.brivol.app" / "sounds") << "";
        const auto children = child_processes();
        const std::set<pid_t> before(children.begin(), children.end());
        // The accessibility bridge on, as in a user's session; the program's own bus puts its
        // socket in a temporary folder of the test's, with a path short enough for a socket.
        const TempDir tmp;
        Program program(BRIVOL_PROGRAM, display.name(), home,
                        {{"NO_AT_BRIDGE", "0"}, {"TMPDIR", tmp.path.string()}});
        ASSERT_TRUE(program.wait_for({c.line}, 90s)) << program.transcript();
        if (!c.sounds_is_a_file) {
            ASSERT_TRUE(close_window(display.name(), "Brivol"));
        }
        EXPECT_EQ(program.wait_exit(60s), c.exit_code) << program.transcript();
        EXPECT_EQ(processes_left(before, 30s), std::vector<std::string>{});
        EXPECT_EQ(sockets_under(tmp.path), std::vector<std::string>{});
    }
}

// A display number that no X server answers on.
std::string display_nobody_answers() {
    for (int n = 999;; ++n) {
        const std::string name = ":" + std::to_string(n);
        ::Display* display = XOpenDisplay(name.c_str());
        if (!display)
            return name;
        XCloseDisplay(display);
    }
}

// Without a display that opens, set or not, the program says what to do, in French, and leaves
// neither process nor the socket of the session bus it started behind, however early it ends.
TEST_F(Window, WithoutADisplayTheProgramSaysWhatToDo) {
    struct Case {
        std::string display;
        std::string line;
    };
    const std::string todo =
        " : lancez le programme dans une session graphique, ou sur une machine sans écran en "
        "faisant précéder sa commande de « xvfb-run -a ».";
    const std::string unanswered = display_nobody_answers();
    const Case cases[] = {
        {"", "error while running the application: Aucun écran" + todo},
        {unanswered, "error while running the application: L'écran « " + unanswered +
                         " » ne s'ouvre pas" + todo},
    };
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const WithoutVariables no_bus(
        {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"});
    for (const auto& c : cases) {
        // Each start races the end of its bus with the bus's own start: a few of them.
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(c.display + " #" + std::to_string(run));
            const fs::path home = home_.path / ("run-" + std::to_string(run));
            // Short enough a path for the bus's socket.
            const TempDir tmp;
            const auto children = child_processes();
            const std::set<pid_t> before(children.begin(), children.end());
            Program program(BRIVOL_PROGRAM, c.display, home, {{"TMPDIR", tmp.path.string()}});
            ASSERT_TRUE(program.wait_for({c.line}, 60s)) << program.transcript();
            EXPECT_EQ(program.wait_exit(60s), 101) << program.transcript();
            EXPECT_EQ(processes_left(before, 30s), std::vector<std::string>{});
            EXPECT_EQ(sockets_under(tmp.path), std::vector<std::string>{});
        }
    }
}

// The page of the in-process test: its inline script has no hash in the policy; it calls commands
// through the page interface, reports what it got through the program command "report", then echoes
// one event back.
constexpr std::string_view probe_page = R"(<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>sonde</title>
<script>window.inlineRan = true;</script>
<script type="module" src="/probe.js"></script></head><body></body></html>)";

constexpr std::string_view probe_script = R"(
const shell = window.__BRIVOL__;
const settle = (p) => p.then((ok) => ({ ok }), (error) => ({ error }));
const results = {};
results.inline = window.inlineRan === true;
results.unknown = await settle(shell.core.invoke("no_such_command"));
results.confirm = await settle(window.confirm("Sûr ?"));
results.alert = typeof window.alert("Bonjour");
results.close = await settle(shell.core.invoke("plugin:window|close"));
results.opener = await settle(shell.opener.openUrl("ftp://example.com/x"));
results.updater = await settle(shell.updater.check());
results.args = await settle(shell.core.invoke("echo_args", { n: 5, s: "é" }));
results.body = await settle(shell.core.invoke("echo_body", new Uint8Array([0, 1, 2, 255]),
  { headers: { "x-file-name": "image.png" } }));
await shell.event.listen("ping", (event) => {
  shell.core.invoke("report", { name: "event", value: event.payload });
});
await shell.core.invoke("report", { name: "results", value: JSON.stringify(results) });
)";

// What the probe page's calls leave for the test to check.
struct Probe {
    std::map<std::string, std::string> reports;
    std::string body_seen;
    std::string geometry;
};

struct EchoArgs {
    std::string s;
    std::uint64_t n = 0;
};
BRIVOL_RECORD(EchoArgs, Strict, s, n)

struct ReportArgs {
    std::string name;
    std::string value;
};
BRIVOL_RECORD(ReportArgs, Strict, name, value)
BRIVOL_COMPILE(EchoArgs, ReportArgs)

brivol::Result<std::string> echo_args(brivol::Invocation&, const EchoArgs& args) {
    return {boost::system::in_place_value, args.s + std::to_string(args.n)};
}

brivol::Result<std::string> echo_body(brivol::Invocation& invocation) {
    auto probe = invocation.record<Probe>("probe");
    if (!probe)
        return probe.error();
    (*probe)->body_seen = invocation.body()->bytes;
    return {boost::system::in_place_value, invocation.body()->header("X-File-Name").value_or("?")};
}

brivol::Result<void> report(brivol::Invocation& invocation, const ReportArgs& args) {
    auto probe = invocation.record<Probe>("probe");
    if (!probe)
        return probe.error();
    (*probe)->reports[args.name] = args.value;
    auto& host = invocation.shell().host();
    if (args.name == "results") {
        const auto size = host.inner_size("main");
        const auto monitors = host.monitors();
        (*probe)->geometry = std::to_string(size->width) + "x" + std::to_string(size->height) +
                             " scale " + std::to_string(*host.scale_factor("main")) +
                             " minimized " + std::to_string(*host.is_minimized("main")) +
                             " monitors " + std::to_string(monitors->size()) + " " +
                             std::to_string(monitors->front().width) + "x" +
                             std::to_string(monitors->front().height);
        invocation.shell().emit("ping", "{\"a\":1}");
    } else if (args.name == "event") {
        static_cast<void>(host.close("main"));  // the last window: the loop ends
    }
    return {};
}

constexpr auto probe_commands = brivol::make_command_table({
    brivol::shell_command<&brivol::event_listen>("plugin:event|listen"),
    brivol::shell_command<&brivol::opener_open_url>("plugin:opener|open_url"),
    brivol::command<&echo_args>("echo_args"),
    brivol::command<&echo_body>("echo_body"),
    brivol::command<&report>("report"),
});

TEST(GtkHost, PageCallsCommandsThroughThePermissionCheckAndHearsEvents) {
    XvfbDisplay display;
    ASSERT_NE(display.name(), ":") << "Xvfb did not start";
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);

    auto assets = std::make_shared<MemoryAssets>();
    assets->files["/index.html"] = probe_page;
    assets->files["/probe.js"] = probe_script;
    brivol::Shell shell(brivol::build_app_context(assets), std::make_unique<brivol::GtkHost>());
    auto probe = std::make_shared<Probe>();
    shell.manage(probe);
    shell.set_commands(probe_commands);
    std::vector<brivol::WindowEvent> main_events;
    shell.set_setup([&](brivol::Shell& self) -> brivol::Result<void> {
        return self.host().on_window_event("main", [&](brivol::WindowEvent e) {
            if (e == brivol::WindowEvent::CloseRequested || e == brivol::WindowEvent::Destroyed)
                main_events.push_back(e);
        });
    });
    // A limit, not a pause: the loop normally ends as soon as the page has answered the event.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, 60s, [&] { return done; }))
            shell.host().post_main([&] {
                for (const auto* label : {"login", "main"})
                    static_cast<void>(shell.host().destroy(label));
            });
    });
    EXPECT_EQ(shell.run(), 0);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_one();
    watchdog.join();

    auto& reports = probe->reports;
    const auto results = brivol::json::parse(reports["results"]);
    ASSERT_TRUE(results) << reports["results"];
    struct Case {
        std::string_view key;
        std::string expected;
    };
    const Case cases[] = {
        {"inline", "false"},  // an inline script without its hash is refused by the policy
        {"unknown", R"({"error":"Command no_such_command not found"})"},
        {"confirm", R"({"error":"Command plugin:dialog|confirm not allowed by ACL"})"},
        {"alert", R"("undefined")"},
        {"close", R"({"error":"Command plugin:window|close not allowed by ACL"})"},
        {"opener", R"({"error":"Not allowed to open url ftp://example.com/x"})"},
        {"updater", R"({"error":"Command plugin:updater|check not allowed by ACL"})"},
        {"args", R"({"ok":"é5"})"},
        {"body", R"({"ok":"image.png"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto* value = results->find(c.key);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(brivol::json::to_text(*value), c.expected);
    }
    EXPECT_EQ(probe->body_seen, std::string("\0\1\2\xff", 4));
    EXPECT_EQ(reports["event"], "{\"a\":1}");
    // The main window opens at its configured inner size on the display's one monitor.
    EXPECT_EQ(probe->geometry, "1280x800 scale 1.000000 minimized 0 monitors 1 1280x1024");
    const std::vector<brivol::WindowEvent> closing = {brivol::WindowEvent::CloseRequested,
                                                      brivol::WindowEvent::Destroyed};
    EXPECT_EQ(main_events, closing);
}

}  // namespace
