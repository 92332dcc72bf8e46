#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "shell/host.hpp"

// As GTK and WebKit declare them, so that this header needs none of their headers.
typedef struct _GtkWindow GtkWindow;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace brivol {

// The GTK host's windows by label, each a GTK window around a web view: the program's windows
// (its own pages or a remote page) and the sign-in windows with their pop-ups. Main thread only.
class GtkWindows {
public:
    // What the windows ask of the host that holds them. Main thread.
    class Owner {
    public:
        // A call from the page in `label` through the command bridge; `origin` is the committed
        // page's. `reply` answers it.
        virtual void page_call(const std::string& label, const std::string& origin,
                               JSCValue* message, WebKitScriptMessageReply* reply) = 0;
        // An address the user clicked that goes to the user's browser.
        virtual void open_outside(const std::string& url) = 0;
        virtual void post_main(std::function<void()> f) = 0;
        // The last window is gone.
        virtual void windows_gone() = 0;

    protected:
        ~Owner() = default;
    };

    explicit GtkWindows(Owner& owner);
    ~GtkWindows();
    GtkWindows(const GtkWindows&) = delete;
    GtkWindows& operator=(const GtkWindows&) = delete;

    bool has(std::string_view label) const;
    // A window on `context`; its pages under `app_origin` get the page scripts and the command
    // bridge. Fails when the label is taken.
    Result<void> create(const WindowSpec& settings, WebKitWebContext* context,
                        const std::string& app_origin);
    // A sign-in window on a private context of its own, focused.
    Result<void> create_sign_in(const SignInWindowSpec& spec);
    // `done` runs later, on the main loop, failures included.
    void read_cookies(std::string_view label, std::string url, CookiesHandler done);

    Result<void> unminimize(std::string_view label);
    Result<void> show(std::string_view label);
    Result<void> set_focus(std::string_view label);
    Result<void> close(std::string_view label);
    Result<void> destroy(std::string_view label);
    Result<PhysicalPosition> outer_position(std::string_view label) const;
    Result<PhysicalSize> inner_size(std::string_view label) const;
    Result<double> scale_factor(std::string_view label) const;
    Result<bool> is_minimized(std::string_view label) const;
    Result<void> set_opacity(std::string_view label, std::uint8_t alpha);
    Result<void> on_window_event(std::string_view label, WindowEventHandler handler);
    Result<void> start_dragging(std::string_view label);

    // Calls `f` with the view of each window that shows a page of `app_origin`.
    void for_each_app_view(const std::string& app_origin,
                           const std::function<void(WebKitWebView*)>& f) const;
    // The main window, which dialogs and the opener sit over; null when there is none.
    GtkWindow* main_window() const;

    struct State;  // GTK and WebKit state, private to the unit

private:
    std::unique_ptr<State> state_;
};

// Cancels every download that `context` starts: the program asks for none through its views.
void refuse_downloads(WebKitWebContext* context);

// The monitors of the default display. Main thread.
Result<std::vector<Monitor>> display_monitors();

// Whether the GL renderer can only be software (no GPU render node, or Mesa told to).
bool gl_is_software_only();

}  // namespace brivol
