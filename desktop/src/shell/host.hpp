#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config.hpp"
#include "result.hpp"
#include "shell/events.hpp"

namespace brivol {

class Shell;

// A monitor in physical pixels with its scale factor.
struct Monitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    bool operator==(const Monitor&) const = default;
};

// A point in physical pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

// A size in physical pixels.
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// Window events that the program's handlers see.
enum class WindowEvent { Moved, Resized, CloseRequested, Destroyed, Focused, Other };

// Called on the main thread for each event of one window; dropped with the window.
using WindowEventHandler = std::function<void(WindowEvent)>;

// A file-type filter of a native file dialog.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
    bool operator==(const FileFilter&) const = default;
};

// A native save dialog.
struct SaveDialog {
    std::string title;
    std::string file_name;  // suggested name
    FileFilter filter;
    bool operator==(const SaveDialog&) const = default;
};

// A native open dialog.
struct OpenDialog {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
};

// A cookie that a web view holds.
struct Cookie {
    std::string name;
    std::string value;
    bool operator==(const Cookie&) const = default;
};

// A window that shows a remote sign-in page in a private browsing session of its own: it shares
// no cookie with the other views and keeps none once closed. It holds no script of the program
// and no command bridge, and shows https pages of `hosts` (each with its subdomains) only.
struct SignInWindowSpec {
    std::string label;
    std::string url;
    std::string title;
    double width = 800;  // inner size, logical pixels
    double height = 600;
    std::vector<std::string> hosts;  // lower case, such as "example.com"
    bool operator==(const SignInWindowSpec&) const = default;
};

// Whether a sign-in window may show `uri`: an https address (without user information) whose
// host is one of `hosts` or a subdomain of one.
bool sign_in_allows(std::string_view uri, const std::vector<std::string>& hosts);

// Called on the main thread with the cookies of a sign-in window, or the failure of the read.
using CookiesHandler = std::function<void(Result<std::vector<Cookie>>)>;

// The platform under the shell core: the main loop, windows by label, delivery of events to
// pages, dialogs and the opener. One per process, owned by its Shell.
class WindowHost {
public:
    WindowHost() = default;
    virtual ~WindowHost() = default;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Runs the loop until the last window is gone and returns the exit code. Once the loop is
    // ready the core's start-up runs on it; a failure ends the process with status 101.
    virtual int run() = 0;
    // Any thread: whether the caller runs on the main loop's thread.
    virtual bool on_main_thread() const = 0;
    // Any thread: runs `f` on the main loop, later.
    virtual void post_main(std::function<void()> f) = 0;
    // Any thread: runs `f` on the main loop once `delay` has passed.
    virtual void post_main_after(std::chrono::milliseconds delay, std::function<void()> f) = 0;
    // Main thread: hands one batch of events, in order, to every page of the program, in one
    // script evaluation per window. The core calls it with what was emitted since its last call.
    virtual void deliver(std::span<const EmittedEvent> batch) = 0;

    // Windows, by label. Main thread only: checked in debug builds.
    virtual bool has_window(std::string_view label) const = 0;
    // Fails when a window with that label exists already.
    virtual Result<void> create_window(const WindowSpec& settings) = 0;
    virtual Result<void> unminimize(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> set_focus(std::string_view label) = 0;
    virtual Result<void> close(std::string_view label) = 0;    // a close request, as by the user
    virtual Result<void> destroy(std::string_view label) = 0;  // at once, no close request
    virtual Result<PhysicalPosition> outer_position(std::string_view label) const = 0;
    virtual Result<PhysicalSize> inner_size(std::string_view label) const = 0;
    virtual Result<double> scale_factor(std::string_view label) const = 0;
    virtual Result<bool> is_minimized(std::string_view label) const = 0;
    virtual Result<void> set_opacity(std::string_view label, std::uint8_t alpha) = 0;
    virtual Result<std::vector<Monitor>> monitors() const = 0;
    virtual Result<void> on_window_event(std::string_view label, WindowEventHandler handler) = 0;
    // The window follows the pointer, as when its title bar is dragged.
    virtual Result<void> start_dragging(std::string_view label) = 0;
    // Opens a sign-in window, focused. Fails when the label is taken or the address is not one
    // the window may show.
    virtual Result<void> create_sign_in_window(const SignInWindowSpec& spec) = 0;
    // Reads the cookies that the sign-in window `label` holds for `url`; `done` runs later, on
    // the main thread. A label that names no sign-in window is a failure.
    virtual void read_cookies(std::string_view label, std::string url, CookiesHandler done) = 0;

    // Dialogs. Worker or blocking-pool thread only: block until the user answers.
    virtual Result<std::optional<std::filesystem::path>> save_file_dialog(
        const SaveDialog& dialog) = 0;  // nullopt: cancelled
    virtual Result<std::vector<std::filesystem::path>> open_file_dialog(
        const OpenDialog& dialog) = 0;  // empty: cancelled

    // Opener: the user's default application. Any thread.
    virtual Result<void> open_url(std::string_view url) = 0;
    virtual Result<void> open_path(const std::filesystem::path& path) = 0;
    // Shows the folder that holds `path` in the file manager. Any thread.
    virtual Result<void> reveal_item(const std::filesystem::path& path) = 0;

protected:
    // The core this host serves; set when the core takes the host.
    Shell& core() const { return *core_; }

private:
    friend class Shell;
    Shell* core_ = nullptr;
};

// Ends the process with a diagnostic naming `method` unless `on_main` holds.
void require_main_thread(bool on_main, const char* method);

// A host's main-thread methods open with this: active in debug builds, and in any build where
// BRIVOL_THREAD_CHECKS is defined (the headless host's tests), so tests catch a window call
// made off the main thread, which GTK forbids.
#if !defined(NDEBUG) || defined(BRIVOL_THREAD_CHECKS)
#define BRIVOL_MAIN_THREAD_ONLY() ::brivol::require_main_thread(on_main_thread(), __func__)
#else
#define BRIVOL_MAIN_THREAD_ONLY() static_cast<void>(0)
#endif

// The failure of a window call on a label that names no window.
Error no_window(std::string_view label);

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// `f` applied to the window under `label` in `windows` (a map by label whose values are the
// window or a pointer to it), or the "window not found" failure. `f` returns a value, nothing,
// or a Result of its own.
template <class Windows, class F>
auto with_window(Windows& windows, std::string_view label, F&& f) {
    auto it = windows.find(label);
    using R = std::invoke_result_t<F&, decltype((it->second))>;
    using Out = std::conditional_t<IsResult<R>::value, R,
                                   std::conditional_t<std::is_void_v<R>, Result<void>, Result<R>>>;
    if (it == windows.end())
        return Out(no_window(label));
    if constexpr (std::is_void_v<R>) {
        f(it->second);
        return Out();
    } else {
        return Out(f(it->second));
    }
}

}  // namespace brivol
