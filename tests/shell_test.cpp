/*
 * Checks two rules of the window host over a headless shell: calls naming a window that does not
 * exist return an error, and calls made off the main thread end the process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/headless_host.hpp"
#include "support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

TEST(Shell, WindowCallsOnAMissingLabelFail) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    ASSERT_TRUE(shell.host().start());
    // Flattens results of different value types to one string; a success becomes "ok", so a call
    // that wrongly succeeds fails the comparison below.
    const auto error = [](const auto& result) {
        return result ? std::string("ok") : result.error().message;
    };
    auto& host = shell.host();
    // The calls go through on_loop because made directly from the test's thread they would abort
    // in builds with the thread checks.
    const auto errors = host.on_loop([&] {
        return std::vector<std::string>{
            error(host.unminimize("nope")),     error(host.show("nope")),
            error(host.set_focus("nope")),      error(host.close("nope")),
            error(host.destroy("nope")),        error(host.outer_position("nope")),
            error(host.inner_size("nope")),     error(host.scale_factor("nope")),
            error(host.is_minimized("nope")),   error(host.set_opacity("nope", 1)),
            error(host.start_dragging("nope")), error(host.on_window_event("nope", {})),
        };
    });
    for (const auto& e : errors) EXPECT_EQ(e, "window not found: nope");
    // A refused drag must leave no record; only the later one on "main" does.
    EXPECT_TRUE(host.dragged().empty());
    EXPECT_EQ(host.on_loop([&] { return error(host.start_dragging("main")); }), "ok");
    EXPECT_EQ(host.dragged(), std::vector<std::string>{"main"});
}

#if !defined(NDEBUG) || defined(BRIVOL_THREAD_CHECKS)
TEST(ShellDeathTest, WindowCallsOffTheMainThreadAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        // Also completes the expected message: "monitors" gives "WindowHost::monitors called off
        // the main thread".
        std::string method;
        std::function<void(WindowHost&)> call;
    };
    const Case cases[] = {
        {"has_window", [](WindowHost& h) { (void)h.has_window("main"); }},
        {"create_window", [](WindowHost& h) { (void)h.create_window(WindowSpec{}); }},
        {"set_opacity", [](WindowHost& h) { (void)h.set_opacity("main", 10); }},
        {"monitors", [](WindowHost& h) { (void)h.monitors(); }},
        {"start_dragging", [](WindowHost& h) { (void)h.start_dragging("main"); }},
        {"on_window_event", [](WindowHost& h) { (void)h.on_window_event("main", {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // The shell is built inside the statement, so it exists only in the child process that
        // dies.
        EXPECT_DEATH(
            {
                TempDir dir;
                HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
                c.call(shell.host());
            },
            "WindowHost::" + c.method + " called off the main thread");
    }
}
#endif
