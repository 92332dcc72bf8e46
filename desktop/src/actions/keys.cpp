#include "actions/keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "shell/runtime.hpp"

namespace brivol {
namespace {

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

constexpr auto min_hold = std::chrono::milliseconds(30);
constexpr auto between_repeats = std::chrono::milliseconds(60);

// One key press in progress; `cut` ends its waits early so that it releases its keys.
struct PressSession {
    std::mutex mutex;
    std::condition_variable wake;
    bool cut = false;

    void cut_short() {
        {
            std::lock_guard lock(mutex);
            cut = true;
        }
        wake.notify_all();
    }
    // False when cut short.
    bool sleep(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, duration, [&] { return cut; });
    }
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
        registry().idle.notify_all();
    }
};

// The display connection of one step; every key still down is released when it closes.
class Simulator {
public:
    static Result<std::unique_ptr<Simulator>> open() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            const char* name = std::getenv("DISPLAY");
            return Error{key_send_error_text(std::string("cannot open the X display ") +
                                             (name && *name ? name : "(DISPLAY is not set)"))};
        }
        auto sim = std::unique_ptr<Simulator>(new Simulator(display));
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            return Error{key_send_error_text("the X display has no XTEST extension")};
        int opcode = 0;
        major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
            return Error{key_send_error_text("the X display has no XKB extension")};
        sim->keyboard_ = XkbGetMap(display, 0, XkbUseCoreKbd);
        if (!sim->keyboard_ ||
            XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, sim->keyboard_) != Success)
            return Error{key_send_error_text("the keyboard's key names cannot be read")};
        return sim;
    }

    ~Simulator() {
        for (auto it = held_.rbegin(); it != held_.rend(); ++it)
            XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        XSync(display_, False);
        if (keyboard_)
            XkbFreeKeyboard(keyboard_, 0, True);
        XCloseDisplay(display_);
    }

    // The key code of the position named `name` on this keyboard.
    Result<KeyCode> key_code(std::string_view name) const {
        const auto same = [&](const char* key) {
            char padded[XkbKeyNameLength] = {};
            std::memcpy(padded, name.data(), std::min<std::size_t>(name.size(), XkbKeyNameLength));
            return std::memcmp(key, padded, XkbKeyNameLength) == 0;
        };
        const XkbNamesPtr names = keyboard_->names;
        if (names && names->keys) {
            for (int k = keyboard_->min_key_code; k <= keyboard_->max_key_code; ++k)
                if (same(names->keys[k].name))
                    return static_cast<KeyCode>(k);
            for (int i = 0; names->key_aliases && i < names->num_key_aliases; ++i) {
                if (!same(names->key_aliases[i].alias))
                    continue;
                for (int k = keyboard_->min_key_code; k <= keyboard_->max_key_code; ++k)
                    if (std::memcmp(names->keys[k].name, names->key_aliases[i].real,
                                    XkbKeyNameLength) == 0)
                        return static_cast<KeyCode>(k);
            }
        }
        return Error{key_send_error_text("the keyboard has no key " + std::string(name))};
    }

    Result<void> down(KeyCode code) {
        if (!XTestFakeKeyEvent(display_, code, True, CurrentTime))
            return Error{key_send_error_text("simulating input failed: the key press was refused")};
        held_.push_back(code);
        XSync(display_, False);
        return {};
    }

    Result<void> up(KeyCode code) {
        const auto it = std::find(held_.rbegin(), held_.rend(), code);
        if (it != held_.rend())
            held_.erase(std::next(it).base());
        if (!XTestFakeKeyEvent(display_, code, False, CurrentTime))
            return Error{
                key_send_error_text("simulating input failed: the key release was refused")};
        XSync(display_, False);
        return {};
    }

private:
    explicit Simulator(Display* display) : display_(display) {}
    Display* display_;
    XkbDescPtr keyboard_ = nullptr;
    std::vector<KeyCode> held_;
};

Result<void> press(const KeyCombo& combo, std::chrono::milliseconds hold, std::uint32_t repeat,
                   PressSession& session) {
    const auto position = key_position(combo.code);
    if (!position)
        return Error{"Touche non prise en charge : " + combo.code};
    std::vector<std::string_view> modifiers;
    if (combo.ctrl)
        modifiers.push_back("LCTL");
    if (combo.shift)
        modifiers.push_back("LFSH");
    if (combo.alt)
        modifiers.push_back("LALT");
    hold = std::max(hold, min_hold);
    const std::uint32_t count = std::max<std::uint32_t>(repeat, 1);
    auto sim = Simulator::open();
    if (!sim)
        return sim.error();
    auto key = (*sim)->key_code(position->xkb_name);
    if (!key)
        return key.error();
    std::vector<KeyCode> mods;
    for (auto name : modifiers) {
        auto code = (*sim)->key_code(name);
        if (!code)
            return code.error();
        mods.push_back(*code);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0 && !session.sleep(between_repeats))
            return {};
        for (KeyCode mod : mods)
            if (auto r = (*sim)->down(mod); !r)
                return r;
        if (auto r = (*sim)->down(*key); !r)
            return r;
        if (!session.sleep(hold))
            return {};  // cut short: the simulator releases what is down
        if (auto r = (*sim)->up(*key); !r)
            return r;
        for (auto it = mods.rbegin(); it != mods.rend(); ++it)
            if (auto r = (*sim)->up(*it); !r)
                return r;
    }
    return {};
}

Result<void> press_enlisted(const KeyCombo& combo, std::chrono::milliseconds hold,
                            std::uint32_t repeat, std::shared_ptr<PressSession> session) {
    Enlisted enlisted(session);
    return press(combo, hold, repeat, *session);
}

}  // namespace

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

Result<void> press_key_combo(const KeyCombo& combo, std::chrono::milliseconds hold,
                             std::uint32_t repeat) {
    return press_enlisted(combo, hold, repeat, std::make_shared<PressSession>());
}

namespace {

// Not a coroutine: g++ 12 mishandles lambdas that capture a coroutine's parameters.
boost::asio::awaitable<std::optional<std::string>> press_on_pool(
    boost::asio::thread_pool& pool, KeyCombo combo, std::chrono::milliseconds hold,
    std::uint32_t repeat, std::shared_ptr<PressSession> session) {
    return on_pool(pool,
                   [combo = std::move(combo), hold, repeat,
                    session = std::move(session)]() -> std::optional<std::string> {
                       try {
                           auto done = press_enlisted(combo, hold, repeat, session);
                           if (!done)
                               return done.error().message;
                           return std::nullopt;
                       } catch (...) {
                           return std::string("La touche n'a pas pu être envoyée.");
                       }
                   });
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> spawn_key_press(boost::asio::thread_pool& pool,
                                                                   KeyCombo combo,
                                                                   std::chrono::milliseconds hold,
                                                                   std::uint32_t repeat) {
    auto session = std::make_shared<PressSession>();
    // Dropping this task cuts the press short, so no key stays down for a run that is gone.
    struct CutOnExit {
        std::shared_ptr<PressSession> session;
        ~CutOnExit() { session->cut_short(); }
    } cut{session};
    auto task = press_on_pool(pool, combo, hold, repeat, session);
    co_return co_await std::move(task);
}

void release_held_keys() {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    for (const auto& session : r.live) session->cut_short();
    r.idle.wait_for(lock, std::chrono::seconds(1), [&] { return r.live.empty(); });
}

}  // namespace brivol
