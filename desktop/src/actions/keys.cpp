/*
 * Presses a key combination on an X display with XTEST events, holds it, releases it and repeats
 * as asked. press_keys finds the key's XKB name, opens a KeySimulator with a display connection of
 * its own, then alternates send_on and pause until the count is reached, a step fails or the press
 * is cut short. Display calls run on the pool, one awaited before the next, since a simulator has
 * no lock of its own. The simulator remembers which keys are down and its destructor releases
 * them, so a press that stops halfway only has to let go of it. The registry ties presses in
 * progress to release_held_keys, which cuts them short and waits a moment for them to finish.
 */
#include "actions/keys.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "async/pool.hpp"
#include "async/runtime.hpp"
#include "async/signal.hpp"

// Last: the X headers define macros (None, Bool, Status, min, max) that C++ headers trip on.
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XTest.h>
// clang-format on
#undef min
#undef max

namespace brivol {
namespace {

using namespace asio::experimental::awaitable_operators;

// Both views point at string literals, so they last as long as the process. An XKB name has at
// most four characters, the width key_code compares.
struct CodeName {
    std::string_view code;
    std::string_view xkb;
};

// Key codes sent as scan codes on the original platform, by their XKB position names.
constexpr std::array<CodeName, 83> scan_keys{{
    {"Escape", "ESC"},
    {"Digit1", "AE01"},
    {"Digit2", "AE02"},
    {"Digit3", "AE03"},
    {"Digit4", "AE04"},
    {"Digit5", "AE05"},
    {"Digit6", "AE06"},
    {"Digit7", "AE07"},
    {"Digit8", "AE08"},
    {"Digit9", "AE09"},
    {"Digit0", "AE10"},
    {"Minus", "AE11"},
    {"Equal", "AE12"},
    {"Backspace", "BKSP"},
    {"Tab", "TAB"},
    {"KeyQ", "AD01"},
    {"KeyW", "AD02"},
    {"KeyE", "AD03"},
    {"KeyR", "AD04"},
    {"KeyT", "AD05"},
    {"KeyY", "AD06"},
    {"KeyU", "AD07"},
    {"KeyI", "AD08"},
    {"KeyO", "AD09"},
    {"KeyP", "AD10"},
    {"BracketLeft", "AD11"},
    {"BracketRight", "AD12"},
    {"Enter", "RTRN"},
    {"ControlLeft", "LCTL"},
    {"KeyA", "AC01"},
    {"KeyS", "AC02"},
    {"KeyD", "AC03"},
    {"KeyF", "AC04"},
    {"KeyG", "AC05"},
    {"KeyH", "AC06"},
    {"KeyJ", "AC07"},
    {"KeyK", "AC08"},
    {"KeyL", "AC09"},
    {"Semicolon", "AC10"},
    {"Quote", "AC11"},
    {"Backquote", "TLDE"},
    {"ShiftLeft", "LFSH"},
    {"Backslash", "BKSL"},
    {"KeyZ", "AB01"},
    {"KeyX", "AB02"},
    {"KeyC", "AB03"},
    {"KeyV", "AB04"},
    {"KeyB", "AB05"},
    {"KeyN", "AB06"},
    {"KeyM", "AB07"},
    {"Comma", "AB08"},
    {"Period", "AB09"},
    {"Slash", "AB10"},
    {"NumpadMultiply", "KPMU"},
    {"AltLeft", "LALT"},
    {"Space", "SPCE"},
    {"CapsLock", "CAPS"},
    {"F1", "FK01"},
    {"F2", "FK02"},
    {"F3", "FK03"},
    {"F4", "FK04"},
    {"F5", "FK05"},
    {"F6", "FK06"},
    {"F7", "FK07"},
    {"F8", "FK08"},
    {"F9", "FK09"},
    {"F10", "FK10"},
    {"Numpad7", "KP7"},
    {"Numpad8", "KP8"},
    {"Numpad9", "KP9"},
    {"NumpadSubtract", "KPSU"},
    {"Numpad4", "KP4"},
    {"Numpad5", "KP5"},
    {"Numpad6", "KP6"},
    {"NumpadAdd", "KPAD"},
    {"Numpad1", "KP1"},
    {"Numpad2", "KP2"},
    {"Numpad3", "KP3"},
    {"Numpad0", "KP0"},
    {"NumpadDecimal", "KPDL"},
    {"IntlBackslash", "LSGT"},
    {"F11", "FK11"},
    {"F12", "FK12"},
}};

// Key codes sent as named keys. The keypad's Enter is the main Enter's named key, as there.
constexpr std::array<CodeName, 12> named_keys{{
    {"PageUp", "PGUP"},
    {"PageDown", "PGDN"},
    {"End", "END"},
    {"Home", "HOME"},
    {"ArrowLeft", "LEFT"},
    {"ArrowUp", "UP"},
    {"ArrowRight", "RGHT"},
    {"ArrowDown", "DOWN"},
    {"Insert", "INS"},
    {"Delete", "DELE"},
    {"NumpadDivide", "KPDV"},
    {"NumpadEnter", "RTRN"},
}};

// The floor for a hold: a request for 0 ms still keeps the keys down for 30 ms.
constexpr auto min_hold = std::chrono::milliseconds(30);
// Waited between one release and the next press, never before the first press or after the last.
constexpr auto between_repeats = std::chrono::milliseconds(60);
constexpr std::string_view refused_text =
    "simulating input failed: (not all input events were sent. they may have been blocked by "
    "UIPI)";
// The general message, with no cause: it goes along with each call handed to the pool, and
// spawn_key_press gives it for an exception.
constexpr std::string_view broken_text = "La touche n'a pas pu être envoyée.";

// The errors the display reports on a simulator's connection, counted for the thread that
// waits on it. They never reach Xlib's error handler, whose default ends the process.
thread_local int* reported_errors = nullptr;

// Installed by open() for its own connection only. It may run with no counter set, as sync() sets
// one only around its XSync; the error is then swallowed without being counted.
Bool on_display_error(Display*, XErrorEvent*, xError*) {
    if (reported_errors)
        ++*reported_errors;
    // False tells Xlib that the error is dealt with, so the error handler is not called.
    return False;
}

// One key press in progress; cut short, it ends its waits early so that it releases its keys.
struct PressSession {
    // The flag is set before the wake-up, so a woken press already sees it.
    void cut_short() {  // any thread
        cut = true;
        woken.notify();
    }
    // Never reset. pause reads it before it waits, so a cut that arrives during a display call
    // still ends the press at its next pause.
    std::atomic<bool> cut{false};
    WakeSignal woken;  // by the cut
};

// Every press in progress, so that quitting can cut them short.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::set<std::shared_ptr<PressSession>> live;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: presses may outlive static teardown
    return *r;
}

// Keeps a session in the registry for as long as this object lives, whichever way the press ends.
struct Enlisted {
    std::shared_ptr<PressSession> session;
    explicit Enlisted(std::shared_ptr<PressSession> s) : session(std::move(s)) {
        std::lock_guard lock(registry().mutex);
        registry().live.insert(session);
    }
    ~Enlisted() {
        {
            std::lock_guard lock(registry().mutex);
            registry().live.erase(session);
        }
        // Notified after the mutex is released, so the thread in release_held_keys can take it at
        // once. It looks at the set again itself, so a wake-up while other presses are live does
        // no harm.
        registry().idle.notify_all();
    }
};

// A simulator with the key codes of one combination: what goes down, in order, and what
// comes up, in order.
struct OpenedKeys {
    std::shared_ptr<KeySimulator> simulator;
    std::vector<unsigned> down;
    std::vector<unsigned> up;
};

// Blocks on the display, so press_keys reaches it through open_on. All names are resolved before
// any key goes down: a keyboard that lacks one of them fails the press with nothing to release,
// and the connection closes with the simulator.
Result<OpenedKeys> open_keys(const KeyCombo& combo, std::string_view key_name) {
    auto simulator = KeySimulator::open();
    if (!simulator)
        return simulator.error();
    OpenedKeys keys{std::move(*simulator), {}, {}};
    std::vector<std::string_view> names;
    if (combo.ctrl)
        names.push_back("LCTL");
    if (combo.shift)
        names.push_back("LFSH");
    if (combo.alt)
        names.push_back("LALT");
    // The modifiers come first, so that they are already down when the key itself is pressed.
    names.push_back(key_name);
    for (auto name : names) {
        auto code = keys.simulator->key_code(name);
        if (!code)
            return code.error();
        keys.down.push_back(*code);
    }
    // Release mirrors the press: Ctrl+Shift+C goes down as LCTL, LFSH, AB03 and comes up as AB03,
    // LFSH, LCTL, so the key is up before its modifiers.
    keys.up.assign(keys.down.rbegin(), keys.down.rend());
    return keys;
}

// g++ 12 rule 2
asio::awaitable<Result<OpenedKeys>> open_on(ElasticPool& pool, KeyCombo combo,
                                            std::string_view key_name) {
    return on_slow_pool(pool, broken_text, [combo = std::move(combo), key_name] {
        return open_keys(combo, key_name);
    });
}

// g++ 12 rule 2
asio::awaitable<Result<void>> send_on(ElasticPool& pool, std::shared_ptr<KeySimulator> simulator,
                                      std::vector<unsigned> codes, bool down) {
    // The task owns its own reference to the simulator and its own copy of the codes, so both stay
    // valid even if the waiting coroutine is dropped during the call.
    return on_slow_pool(
        pool, broken_text,
        [simulator = std::move(simulator), codes = std::move(codes), down]() -> Result<void> {
            // Stops at the first refusal. Keys of the combination that did go down stay in the
            // simulator's held list, and closing it releases them.
            for (unsigned code : codes)
                if (auto sent = simulator->send(code, down); !sent)
                    return sent;
            return {};
        });
}

// The simulator goes on the pool: closing it releases what is still down.
// g++ 12 rule 2
asio::awaitable<Result<void>> close_on(ElasticPool& pool, std::shared_ptr<KeySimulator> simulator) {
    return on_slow_pool(pool, broken_text,
                        [simulator = std::move(simulator)]() mutable { simulator.reset(); });
}

// False when the press was cut short.
asio::awaitable<bool> pause(std::shared_ptr<PressSession> session,
                            std::chrono::milliseconds duration) {
    // Makes the timer's error code part of the result instead of an exception.
    constexpr auto use_result = asio::experimental::as_tuple(asio::use_awaitable);
    if (session->cut)
        co_return false;
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    // Whichever finishes first ends the wait and cancels the other; index 0 is the timer, so the
    // full duration has passed.
    auto waits = timer.async_wait(use_result) || session->woken.wait();
    const auto first = co_await std::move(waits);  // g++ 12 rule 1
    co_return first.index() == 0;
}

// A press of 50 ms repeated 3 times lasts 3 × 50 + 2 × 60 = 270 ms, plus the display calls. A
// repeat of 0 counts as 1. A press that is cut short reports success, as the outcome changes only
// on a failure.
asio::awaitable<Result<void>> press_keys(ElasticPool& pool, KeyCombo combo,
                                         std::chrono::milliseconds hold, std::uint32_t repeat) {
    const auto position = key_position(combo.code);
    if (!position)
        co_return Error{"Touche non prise en charge : " + combo.code};
    hold = std::max(hold, min_hold);
    const std::uint32_t count = std::max<std::uint32_t>(repeat, 1);
    auto session = std::make_shared<PressSession>();
    // Enlisted before the display is opened and declared before the guard, so it is destroyed
    // after it. When the press runs to its end, the close has been awaited by then, and leaving
    // the registry means that the keys were let go.
    Enlisted enlisted(session);
    auto opening = open_on(pool, std::move(combo), position->xkb_name);
    auto opened = co_await std::move(opening);  // g++ 12 rule 1
    if (!opened)
        co_return opened.error();
    // A task dropped mid-press still lets its keys go, on the pool.
    struct CloseOnDrop {
        ElasticPool& pool;
        std::shared_ptr<KeySimulator> simulator;
        // The empty task only carries the reference to the pool. Destroying the simulator talks to
        // the display and may block, which the thread dropping the coroutine should not do.
        ~CloseOnDrop() {
            if (simulator)
                pool.post([simulator = std::move(simulator)] {});
        }
    } guard{pool, std::move(opened->simulator)};
    Result<void> outcome;
    for (std::uint32_t i = 0; i < count && outcome; ++i) {
        if (i > 0) {
            auto gap = pause(session, between_repeats);
            if (!co_await std::move(gap))
                break;
        }
        auto pressing = send_on(pool, guard.simulator, opened->down, true);
        if (auto pressed = co_await std::move(pressing); !pressed) {  // g++ 12 rule 1
            outcome = std::move(pressed);
            break;
        }
        auto holding = pause(session, hold);
        // Leaves with the keys still down: the close after the loop releases them.
        if (!co_await std::move(holding))
            break;
        auto releasing = send_on(pool, guard.simulator, opened->up, false);
        if (auto released = co_await std::move(releasing); !released)  // g++ 12 rule 1
            outcome = std::move(released);
    }
    // Reached after success, failure and cut alike. The move empties the guard, so its destructor
    // posts nothing more.
    auto closing = close_on(pool, std::move(guard.simulator));
    if (auto closed = co_await std::move(closing); !closed)  // g++ 12 rule 1
        outcome = std::move(closed);
    co_return outcome;
}

}  // namespace

// The display connection, its keyboard description and the errors it reported.
struct KeySimulator::Connection {
    Display* display = nullptr;
    XkbDescPtr keyboard = nullptr;
    // Only grows; sync() compares two readings of it.
    int errors = 0;

    ~Connection() {
        if (keyboard)
            XkbFreeKeyboard(keyboard, 0, True);
        if (display)
            XCloseDisplay(display);
    }
    // Waits until the display has handled every request so far; false when it refused one.
    bool sync() {
        // X errors arrive later than the request that caused them, so success can only be judged
        // after a round trip. Comparing with the earlier count keeps an old error from failing a
        // new request.
        const int before = errors;
        // Set for this call alone, because successive calls on one connection may run on different
        // pool threads and the pointer belongs to the thread.
        reported_errors = &errors;
        XSync(display, False);
        reported_errors = nullptr;
        return errors == before;
    }
};

KeySimulator::KeySimulator(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}

KeySimulator::~KeySimulator() {
    // Last pressed, first released. The sync makes the display handle these releases before the
    // connection is closed with x_.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        XTestFakeKeyEvent(x_->display, *it, False, CurrentTime);
    x_->sync();
}

Result<std::unique_ptr<KeySimulator>> KeySimulator::open() {
    auto x = std::make_unique<Connection>();
    x->display = XOpenDisplay(nullptr);
    if (!x->display) {
        const char* name = std::getenv("DISPLAY");
        return Error{key_send_error_text(std::string("cannot open the X display ") +
                                         (name && *name ? name : "(DISPLAY is not set)"))};
    }
    // Error codes fit in one byte and 0 means success, hence 1 to 255. Done before any other
    // request, so that none of them can reach the default handler.
    for (int code = 1; code < 256; ++code) XESetWireToError(x->display, code, &on_display_error);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x->display, &event, &error, &major, &minor))
        return Error{key_send_error_text("the X display has no XTEST extension")};
    int opcode = 0;
    // Set again because the XTEST query has just written its own version here, while the XKB query
    // reads them as the version the caller was built for.
    major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(x->display, &opcode, &event, &error, &major, &minor))
        return Error{key_send_error_text("the X display has no XKB extension")};
    // The 0 asks for no part of the key map: only the key code range and the names, fetched next,
    // are used.
    x->keyboard = XkbGetMap(x->display, 0, XkbUseCoreKbd);
    if (!x->keyboard ||
        XkbGetNames(x->display, XkbKeyNamesMask | XkbKeyAliasesMask, x->keyboard) != Success)
        return Error{key_send_error_text("the keyboard's key names cannot be read")};
    return std::unique_ptr<KeySimulator>(new KeySimulator(std::move(x)));
}

// Looks through the keys' own names first, then the aliases, each alias leading to the key that
// bears its real name. The lowest matching code wins.
Result<unsigned> KeySimulator::key_code(std::string_view name) const {
    const auto same = [&](const char* key) {
        // XKB names are four bytes filled up with zeros and have no terminator when full: "UP" is
        // compared as U, P, 0, 0, while "AE01" takes all four. String functions could read past
        // the end.
        char padded[XkbKeyNameLength] = {};
        std::memcpy(padded, name.data(), std::min<std::size_t>(name.size(), XkbKeyNameLength));
        return std::memcmp(key, padded, XkbKeyNameLength) == 0;
    };
    const XkbDescPtr keyboard = x_->keyboard;
    const XkbNamesPtr names = keyboard->names;
    if (names && names->keys) {
        for (int k = keyboard->min_key_code; k <= keyboard->max_key_code; ++k)
            if (same(names->keys[k].name))
                return static_cast<unsigned>(k);
        for (int i = 0; names->key_aliases && i < names->num_key_aliases; ++i) {
            if (!same(names->key_aliases[i].alias))
                continue;
            for (int k = keyboard->min_key_code; k <= keyboard->max_key_code; ++k)
                if (std::memcmp(names->keys[k].name, names->key_aliases[i].real,
                                XkbKeyNameLength) == 0)
                    return static_cast<unsigned>(k);
        }
    }
    return Error{key_send_error_text("the keyboard has no key " + std::string(name))};
}

Result<void> KeySimulator::send(unsigned code, bool down) {
    if (down) {
        // Recorded before the event is sent: if the list cannot grow, the exception comes while
        // the key is still up.
        held_.push_back(code);
    } else if (const auto it = std::find(held_.rbegin(), held_.rend(), code); it != held_.rend()) {
        // A reverse iterator's base() is one element further on. With 37, 50, 54 held and 50
        // released, it.base() is at 54 and next(it).base() is at 50, the one to erase.
        held_.erase(std::next(it).base());
    }
    // The last argument of the XTEST call is a delay, and CurrentTime is 0: the event happens at
    // once. The call only queues the request, so sync() tells whether the display accepted it.
    if (!XTestFakeKeyEvent(x_->display, code, down ? True : False, CurrentTime) || !x_->sync()) {
        if (down)
            held_.pop_back();  // never went down
        return Error{key_send_error_text(refused_text)};
    }
    return {};
}

// The flag tells which table matched. Enter and NumpadEnter both give RTRN and differ only in it.
// A code in neither table gives nullopt, which press_keys reports before it opens the display.
std::optional<KeyPosition> key_position(std::string_view code) {
    for (const auto& k : scan_keys)
        if (k.code == code)
            return KeyPosition{k.xkb, false};
    for (const auto& k : named_keys)
        if (k.code == code)
            return KeyPosition{k.xkb, true};
    return std::nullopt;
}

std::string key_send_error_text(std::string_view description) {
    return "La touche n'a pas pu être envoyée : " + std::string(description);
}

asio::awaitable<Result<void>> spawn_key_press(ElasticPool& pool, KeyCombo combo,
                                              std::chrono::milliseconds hold,
                                              std::uint32_t repeat) {
    try {
        auto pressing = press_keys(pool, std::move(combo), hold, repeat);
        co_return co_await std::move(pressing);
    } catch (const std::exception&) {
        // By now the locals of press_keys are gone, so an open simulator has already been handed
        // to the pool by its guard.
        co_return Error{std::string(broken_text)};
    }
}

// Blocks the caller for the whole press: io.run() drives the coroutine on this thread and returns
// once it has finished, so the future is ready. The pool is a local that the coroutine refers to,
// and it lives until after that.
Result<void> press_key_combo(const KeyCombo& combo, std::chrono::milliseconds hold,
                             std::uint32_t repeat) {
    asio::io_context io;
    ElasticPool calls(1, std::chrono::seconds(1));
    auto done = asio::co_spawn(io, spawn_key_press(calls, combo, hold, repeat), asio::use_future);
    io.run();
    return done.get();
}

void release_held_keys() {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    // The copy keeps each session alive while it is cut short without the mutex, which a finishing
    // press needs in order to leave the registry.
    const auto live = r.live;
    lock.unlock();
    for (const auto& session : live) session->cut_short();
    lock.lock();
    // Waits one second at most, so a display that does not answer cannot hold up quitting for
    // longer.
    r.idle.wait_for(lock, std::chrono::seconds(1), [&] { return r.live.empty(); });
}

}  // namespace brivol
