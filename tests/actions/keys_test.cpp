// Key presses observed by an X client of the same Xvfb display, in a focused window of its own.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/select.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/keys.hpp"
#include "async/runtime.hpp"
#include "rules/triggers.hpp"
#include "support/actions_engine_support.hpp"
#include "support/support.hpp"
#include "support/xvfb.hpp"

// Last: the X headers define None, Bool and Status as macros.
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

// One press or release as the X server reported it. The code is a key code, so a test turns the
// keysym it expects into one with KeyWatcher::code before comparing.
struct KeyEvent {
    KeyCode code;
    bool down;
    Time at;  // server time, milliseconds
};

// A focused window that records every key event it gets.
class KeyWatcher {
public:
    // Returns only once the window is mapped and has the focus, so a press sent right after
    // construction is delivered here. If the display can't be opened, display_ stays null and only
    // ok() and the destructor may be used.
    explicit KeyWatcher(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (!display_)
            return;
        XAutoRepeatOff(display_);  // a long hold must not add repeats
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 200, 0, 0, 0);
        // Selected before the window is mapped: StructureNotifyMask is what brings MapNotify, and
        // the loop below would wait forever if that event had gone by unselected.
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapRaised(display_, window_);
        for (XEvent e;;) {
            XNextEvent(display_, &e);
            if (e.type == MapNotify)
                break;
        }
        // The X server answers BadMatch when the focus is given to a window that is not viewable,
        // hence the wait for MapNotify first.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        // Waits until the server has handled the focus request. Keys are pressed through another
        // connection, and nothing else orders that connection's requests after this one's. False
        // keeps the events already queued.
        XSync(display_, False);
    }
    ~KeyWatcher() {
        if (display_)
            XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // The server's own keyboard map gives the answer, so no key code is written into the tests.
    // XKeysymToKeycode returns 0 for a symbol that no key carries.
    KeyCode code(KeySym sym) const { return XKeysymToKeycode(display_, sym); }

    // Events until `count` came, or `within` passed without a new one.
    std::vector<KeyEvent> take(std::size_t count, std::chrono::milliseconds within = 3000ms) {
        // The time limit starts again after each wake-up, so the whole call can last longer than
        // `within`. The inner loop empties the queue, so more than `count` events can come back:
        // with two queued, take(1) returns both.
        while (events_.size() < count && wait(within)) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                // Other events the window selected, such as MapNotify, are read and dropped. They
                // still end one wait, and the outer loop then starts another.
                if (e.type == KeyPress || e.type == KeyRelease)
                    events_.push_back(
                        {static_cast<KeyCode>(e.xkey.keycode), e.type == KeyPress, e.xkey.time});
            }
        }
        // Hands over the collected events and leaves events_ empty, so the next call counts from
        // zero and sees only later keys.
        return std::exchange(events_, {});
    }

private:
    bool wait(std::chrono::milliseconds within) {
        // Xlib may already have read events from the socket into its own queue, where select would
        // not see them. Asking XPending first avoids waiting out the limit with an event at hand;
        // it also flushes pending requests.
        if (XPending(display_))
            return true;
        const int fd = ConnectionNumber(display_);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // Splits the limit into whole seconds and the microseconds left: 3000 ms becomes 3 s and 0
        // µs, 500 ms becomes 0 s and 500000 µs.
        timeval tv{static_cast<time_t>(within.count() / 1000),
                   static_cast<suseconds_t>(within.count() % 1000 * 1000)};
        // A timeout gives 0 and an error -1; both count as "nothing came" and end take().
        return select(fd + 1, &set, nullptr, nullptr, &tv) > 0;
    }

    ::Display* display_;
    Window window_ = 0;
    std::vector<KeyEvent> events_;
};

// The flags are in the order ctrl, shift, alt, so combo("KeyB", false, false, true) is Alt+B.
KeyCombo combo(std::string code, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyCombo{std::move(code), ctrl, shift, alt, ""};
}

// Gives each test an Xvfb display and a focused watcher on it. The code under test finds the same
// display through the DISPLAY variable.
class Keys : public testing::Test {
protected:
    // DISPLAY belongs to the whole process and some tests point it at a display that does not
    // exist, so it is set again before each test. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_NE(display_.name(), ":") << "Xvfb did not start";
        ::setenv("DISPLAY", display_.name().c_str(), 1);
        watcher_.emplace(display_.name());
        ASSERT_TRUE(watcher_->ok());
    }
    // Declared before the watcher and so destroyed after it: the watcher closes its connection
    // while the server object still exists.
    XvfbDisplay display_;
    std::optional<KeyWatcher> watcher_;
};

}  // namespace

TEST_F(Keys, ModifiersAroundTheKeyHeldAndRepeated) {
    ASSERT_TRUE(press_key_combo(combo("F5", true, true), 100ms, 2));
    // Two repetitions of six events: three keys go down and three come up.
    const auto events = watcher_->take(12);
    const KeyCode ctrl = watcher_->code(XK_Control_L), shift = watcher_->code(XK_Shift_L),
                  f5 = watcher_->code(XK_F5);
    const std::vector<std::pair<KeyCode, bool>> once = {
        {ctrl, true}, {shift, true}, {f5, true}, {f5, false}, {shift, false}, {ctrl, false}};
    // Fatal on purpose, since the lines below index up to events[11].
    ASSERT_EQ(events.size(), 12u);
    // The index modulo 6 maps both repetitions onto one list: event 8 is checked against once[2],
    // the second press of F5.
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].code, once[i % 6].first);
        EXPECT_EQ(events[i].down, once[i % 6].second);
    }
    // Events 2 and 3 are F5 going down and up, and 8 and 9 are the same in the second round. Event
    // 5 is Ctrl coming up and 6 is Ctrl going down again, so their gap is the pause between
    // rounds.
    EXPECT_GE(events[3].at - events[2].at, 100u);  // held
    EXPECT_GE(events[6].at - events[5].at, 60u);   // between repetitions
    EXPECT_GE(events[9].at - events[8].at, 100u);
}

TEST_F(Keys, AllThreeModifiersInOrder) {
    ASSERT_TRUE(press_key_combo(combo("KeyA", true, true, true), 0ms, 1));
    const auto events = watcher_->take(8);
    const KeyCode ctrl = watcher_->code(XK_Control_L), shift = watcher_->code(XK_Shift_L),
                  alt = watcher_->code(XK_Alt_L), a = watcher_->code(XK_a);
    // Modifiers are released in the reverse order of their presses, so the key itself goes down
    // and up with all three held.
    const std::vector<std::pair<KeyCode, bool>> expected = {
        {ctrl, true}, {shift, true}, {alt, true},    {a, true},
        {a, false},   {alt, false},  {shift, false}, {ctrl, false}};
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, expected[i].first) << i;
        EXPECT_EQ(events[i].down, expected[i].second) << i;
    }
}

TEST_F(Keys, ShortHoldsLastThirtyMillisecondsAndZeroRepeatsOnce) {
    ASSERT_TRUE(press_key_combo(combo("KeyA"), 0ms, 0));
    // Asks for four events though two are expected: a second repetition would then show in the
    // size check. The price is waiting out the 500 ms.
    const auto events = watcher_->take(4, 500ms);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, watcher_->code(XK_a));
    EXPECT_GE(events[1].at - events[0].at, 30u);
    EXPECT_LT(events[1].at - events[0].at, 500u);
}

TEST_F(Keys, CodesReachTheirKeys) {
    struct Case {
        std::string code;
        KeySym sym;
    };
    // Numpad7 is looked up by XK_KP_Home, the symbol its key gives without Num Lock. NumpadEnter
    // is expected on the key of XK_Return, just like Enter.
    const Case cases[] = {
        {"Digit0", XK_0},
        {"Digit1", XK_1},
        {"KeyQ", XK_q},
        {"Numpad7", XK_KP_Home},
        {"Home", XK_Home},
        {"Enter", XK_Return},
        {"NumpadEnter", XK_Return},
        {"NumpadDivide", XK_KP_Divide},
        {"ArrowLeft", XK_Left},
        {"Backquote", XK_grave},
        {"Space", XK_space},
        {"F12", XK_F12},
        {"Escape", XK_Escape},
        {"NumpadMultiply", XK_KP_Multiply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(press_key_combo(combo(c.code), 0ms, 1));
        // Takes both events before the next code is pressed, so events[0] is always the press of
        // the current case.
        const auto events = watcher_->take(2);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].code, watcher_->code(c.sym));
    }
    // Every supported code has a key on the keyboard.
    const char* all[] = {"Escape",
                         "Digit1",
                         "Digit2",
                         "Digit3",
                         "Digit4",
                         "Digit5",
                         "Digit6",
                         "Digit7",
                         "Digit8",
                         "Digit9",
                         "Digit0",
                         "Minus",
                         "Equal",
                         "Backspace",
                         "Tab",
                         "KeyQ",
                         "KeyW",
                         "KeyE",
                         "KeyR",
                         "KeyT",
                         "KeyY",
                         "KeyU",
                         "KeyI",
                         "KeyO",
                         "KeyP",
                         "BracketLeft",
                         "BracketRight",
                         "Enter",
                         "ControlLeft",
                         "KeyA",
                         "KeyS",
                         "KeyD",
                         "KeyF",
                         "KeyG",
                         "KeyH",
                         "KeyJ",
                         "KeyK",
                         "KeyL",
                         "Semicolon",
                         "Quote",
                         "Backquote",
                         "ShiftLeft",
                         "Backslash",
                         "KeyZ",
                         "KeyX",
                         "KeyC",
                         "KeyV",
                         "KeyB",
                         "KeyN",
                         "KeyM",
                         "Comma",
                         "Period",
                         "Slash",
                         "NumpadMultiply",
                         "AltLeft",
                         "Space",
                         "CapsLock",
                         "F1",
                         "F2",
                         "F3",
                         "F4",
                         "F5",
                         "F6",
                         "F7",
                         "F8",
                         "F9",
                         "F10",
                         "Numpad7",
                         "Numpad8",
                         "Numpad9",
                         "NumpadSubtract",
                         "Numpad4",
                         "Numpad5",
                         "Numpad6",
                         "NumpadAdd",
                         "Numpad1",
                         "Numpad2",
                         "Numpad3",
                         "Numpad0",
                         "NumpadDecimal",
                         "IntlBackslash",
                         "F11",
                         "F12",
                         "PageUp",
                         "PageDown",
                         "End",
                         "Home",
                         "ArrowLeft",
                         "ArrowUp",
                         "ArrowRight",
                         "ArrowDown",
                         "Insert",
                         "Delete",
                         "NumpadDivide",
                         "NumpadEnter"};
    // Ties the list to a fixed number, so a code dropped or added by accident is noticed.
    EXPECT_EQ(std::size(all), 95u);
    for (const char* code : all) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(key_position(code));
        EXPECT_TRUE(press_key_combo(combo(code), 0ms, 1));
        // Only the number of events is checked, so the lock state that CapsLock leaves behind does
        // not matter to the codes after it.
        EXPECT_EQ(watcher_->take(2).size(), 2u);
    }
    // Names are matched with their case, and right-hand Shift and F13 are expected to have no
    // position.
    EXPECT_FALSE(key_position("keya"));
    EXPECT_FALSE(key_position("ShiftRight"));
    EXPECT_FALSE(key_position("F13"));
    EXPECT_EQ(press_key_combo(combo("MetaLeft"), 0ms, 1).error().message,
              "Touche non prise en charge : MetaLeft");
}

TEST_F(Keys, QuittingReleasesHeldKeys) {
    // The press runs on a thread of its own because the call lasts as long as its hold, here ten
    // seconds for each of three repetitions.
    std::thread press([] { (void)press_key_combo(combo("KeyC", false, true), 10000ms, 3); });
    // Waits until Shift and C are both down; released any earlier, there might be nothing held
    // yet.
    ASSERT_EQ(watcher_->take(2).size(), 2u);
    const auto start = std::chrono::steady_clock::now();
    release_held_keys();
    // Far below the ten-second hold, so the release can't simply have waited for the hold to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    const auto up = watcher_->take(2, 2000ms);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_FALSE(up[0].down || up[1].down);
    EXPECT_TRUE(watcher_->take(1, 300ms).empty());  // the other repetitions are not sent
    press.join();
}

// A key step of an action presses its keys, its calls to the display on the slow pool.
TEST_F(Keys, KeyStepsOfAnAction) {
    EngineHarness h;
    Trigger follow;
    follow.kind = TriggerKind::Follow;
    const auto run = [&](KeyCombo keys, std::uint32_t hold_ms, std::uint32_t repeat) {
        return h.run(make_action("k", {Step{Step::Key{std::move(keys), hold_ms, repeat}}}),
                     sample_live_trigger(follow));
    };
    // No value means the run ended without an error. Two repetitions of Alt+B make the eight
    // events read below.
    EXPECT_EQ(run(combo("KeyB", false, false, true), 40, 2), std::nullopt);
    const KeyCode alt = watcher_->code(XK_Alt_L), b = watcher_->code(XK_b);
    const auto events = watcher_->take(8);
    const std::vector<std::pair<KeyCode, bool>> once = {
        {alt, true}, {b, true}, {b, false}, {alt, false}};
    ASSERT_EQ(events.size(), 8u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].code, once[i % 4].first);
        EXPECT_EQ(events[i].down, once[i % 4].second);
    }
    ::setenv("DISPLAY", ":9999", 1);
    // The same harness has just pressed keys on the fixture's display, so this expects DISPLAY to
    // be read for each press and not kept from the first.
    EXPECT_EQ(run(combo("KeyB"), 0, 1),
              "La touche n'a pas pu être envoyée : cannot open the X display :9999");
}

// A display that refuses an event (a key code outside its keyboard) answers with the key step's
// text, and the program goes on: Xlib's default handler would have ended it.
TEST_F(Keys, ARefusedEventAnswersTheStepText) {
    auto simulator = KeySimulator::open();
    ASSERT_TRUE(simulator);
    // X key codes start at 8, so 0 lies outside any keyboard.
    const auto refused = (*simulator)->send(0, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "La touche n'a pas pu être envoyée : simulating input failed: (not all input events "
              "were sent. they may have been blocked by UIPI)");
    // AC01 is the XKB name of a key position, the one that carries A on the usual layout, as the
    // comparison with XK_a below confirms.
    const auto a = (*simulator)->key_code("AC01");
    ASSERT_TRUE(a);
    EXPECT_TRUE((*simulator)->send(*a, true));
    // The arrow reaches the owning pointer inside the result, so this destroys the simulator with
    // A still down. No release was sent by hand; the second event must come from closing.
    simulator->reset();  // closing releases what is down
    const auto events = watcher_->take(2);
    ASSERT_EQ(events.size(), 2u);
    // A is the first event seen, so the refused one left no trace in the window.
    EXPECT_EQ(events[0].code, watcher_->code(XK_a));
    EXPECT_TRUE(events[0].down);
    EXPECT_FALSE(events[1].down);
}

// A hold is a timer, not a thread that sleeps: with one thread for the calls to the display,
// a second key goes down while the first is still held.
TEST_F(Keys, HoldsHoldNoThread) {
    // A hold that slept on the single slow thread would keep KeyB from going down until the 1500
    // ms of KeyA were over.
    Runtime runtime(1, 1, 1);
    const auto press = [&runtime](std::string code) {
        return asio::co_spawn(
            runtime.executor(),
            spawn_key_press(runtime.slow_pool(), combo(std::move(code)), 1500ms, 1),
            asio::use_future);
    };
    auto first = press("KeyA");
    // KeyA has to be down before the second press is started, otherwise the order checked below
    // would be left to chance.
    ASSERT_EQ(watcher_->take(1).size(), 1u);
    auto second = press("KeyB");
    // The expected order is B down, A up, B up. Had the holds run one after the other, A up would
    // come first.
    const auto events = watcher_->take(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].code, watcher_->code(XK_b));
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[1].code, watcher_->code(XK_a));
    EXPECT_FALSE(events[1].down);
    // Waiting with a limit first makes a stuck press fail the test, where get() alone would block
    // without end.
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(failure_of(first.get()), std::nullopt);
    EXPECT_EQ(failure_of(second.get()), std::nullopt);
}

TEST(KeysWithoutDisplay, TheCauseIsNamed) {
    ::setenv("DISPLAY", ":9999", 1);
    // Needs no Xvfb and so does not use the fixture. The cause from the display follows a fixed
    // French prefix, the one key_send_error_text adds to its argument on the next line.
    EXPECT_EQ(press_key_combo(combo("KeyA"), 0ms, 1).error().message,
              "La touche n'a pas pu être envoyée : cannot open the X display :9999");
    EXPECT_EQ(key_send_error_text("x"), "La touche n'a pas pu être envoyée : x");
}
