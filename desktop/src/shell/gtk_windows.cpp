#include "shell/gtk_windows.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "icons.hpp"
#include "shell/gtk_support.hpp"
#include "shell/navigation.hpp"
#include "shell/page_scripts.hpp"

namespace brivol {

namespace {

constexpr const char* handler_name = "brivol";

// Pop-ups a sign-in window holds at once: a provider's page or two, never a storm of windows.
constexpr std::size_t max_popups = 3;

}  // namespace

// One window and its web view.
struct GtkWindowSlot {
    GtkWindows::State* state = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::vector<WindowEventHandler> handlers;
    bool minimized = false;
    // The last geometry seen; none before the first configure event, which places the window
    // and is no move or resize by the user.
    std::optional<GdkRectangle> last;
    // Origin of the committed page; a page still being replaced keeps the old one, so a leaving
    // page never speaks with the origin of the page that replaces it.
    std::string origin;
    // The addresses its pages keep to: the app's origin, a remote page's own (no command bridge
    // then), or a sign-in window's hosts.
    NavigationScope navigation;
    // A sign-in window's private web context.
    GObjectPtr<WebKitWebContext> own_context;
    // A sign-in window's pop-ups, which it holds; in a pop-up, the sign-in window that holds it.
    std::vector<std::unique_ptr<GtkWindowSlot>> popups;
    GtkWindowSlot* owner = nullptr;
    // In a sign-in window: a click or key press in it or its pop-ups that has not yet opened a
    // window; each opens one at most.
    bool gesture = false;
    // In a pop-up: whether the view is ready to be shown, and whether it holds a page of the
    // hosts. It is shown once both hold, so that nothing written into its first, blank page
    // ever appears.
    bool ready = false;
    bool page_of_hosts = false;
};

namespace {

// Destroys a sign-in window's pop-ups; their handlers go first, so that none runs on a freed slot.
void drop_popups(GtkWindowSlot& slot) {
    auto popups = std::move(slot.popups);
    for (auto& popup : popups) {
        g_signal_handlers_disconnect_by_data(popup->window, popup.get());
        g_signal_handlers_disconnect_by_data(popup->view, popup.get());
        gtk_widget_destroy(popup->window);
    }
}

}  // namespace

struct GtkWindows::State {
    GtkWindows::Owner& owner;
    std::vector<GObjectPtr<GdkPixbuf>> icons;
    bool icons_loaded = false;
    // Measured: without a GPU, compositing in software costs the web process ~94 MiB and threads.
    bool software_gl = gl_is_software_only();
    std::map<std::string, std::unique_ptr<GtkWindowSlot>, std::less<>> windows;

    explicit State(GtkWindows::Owner& o) : owner(o) {}

    GtkWindowSlot* find(std::string_view label) const {
        const auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    template <class F>
    auto with_slot(std::string_view label, F&& f) const {
        return with_window(windows, label,
                           [&f](const std::unique_ptr<GtkWindowSlot>& slot) { return f(*slot); });
    }

    void fire(GtkWindowSlot& slot, WindowEvent event) {
        const auto handlers = slot.handlers;  // a handler may close windows
        for (const auto& handler : handlers) {
            try {
                handler(event);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "window event handler failed: %s\n", e.what());
            }
        }
    }

    void destroyed(GtkWindowSlot& slot) {
        drop_popups(slot);  // pop-ups go with their sign-in window
        fire(slot, WindowEvent::Destroyed);
        windows.erase(slot.label);  // `slot` is gone from here on
        if (windows.empty())
            owner.windows_gone();
    }

    void configured(GtkWindowSlot& slot, const GdkEventConfigure& event) {
        const GdkRectangle now{event.x, event.y, event.width, event.height};
        const auto before = std::exchange(slot.last, now);
        if (!before)
            return;
        const bool moved = now.x != before->x || now.y != before->y;
        const bool resized = now.width != before->width || now.height != before->height;
        if (moved)
            fire(slot, WindowEvent::Moved);
        if (resized)
            fire(slot, WindowEvent::Resized);
    }

    // The icon at each of the desktop's sizes, for the window manager to pick from; an image that
    // does not load is left out.
    void set_icons(GtkWindow* window) {
        if (!icons_loaded) {
            icons_loaded = true;
            for (const auto png : window_icon_pngs()) {
                GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
                const bool written = gdk_pixbuf_loader_write(
                    loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
                if (gdk_pixbuf_loader_close(loader.get(), nullptr) && written) {
                    if (auto* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
                        icons.emplace_back(GDK_PIXBUF(g_object_ref(pixbuf)));
                }
            }
        }
        GList* list = nullptr;
        for (const auto& icon : icons) list = g_list_append(list, icon.get());
        gtk_window_set_icon_list(window, list);
        g_list_free(list);
    }
};

namespace {

void add_page_scripts(WebKitUserContentManager* manager, const std::string& app_origin) {
    const std::string pattern = app_origin + "/*";
    const gchar* allow[] = {pattern.c_str(), nullptr};
    for (const auto& text : page_scripts()) {
        WebKitUserScript* script =
            webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    try {
        slot->state->owner.page_call(slot->label, slot->origin, value, reply);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "page call failed: %s\n", e.what());
    }
    return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->state->fire(*slot, WindowEvent::CloseRequested);
    return FALSE;  // the program prevents no close
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->state->destroyed(*slot);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->state->configured(*slot, *event);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->state->fire(*slot, WindowEvent::Focused);
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void popup_committed(GtkWindowSlot& popup, std::string_view uri);

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED) {
        slot->origin = origin_of(uri ? uri : "");
        if (slot->owner)
            popup_committed(*slot, uri ? uri : "");
    } else if (event == WEBKIT_LOAD_FINISHED) {
        trace("page-loaded %s %s", slot->label.c_str(), uri ? uri : "");
    }
}

// A click or a key press in a sign-in window or one of its pop-ups.
gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    (slot->owner ? *slot->owner : *slot).gesture = true;
    return FALSE;
}

// Whether the user asked for what `action` does: the page runs on the user's click, and in a
// sign-in window, that click or key press has opened nothing yet (it is taken).
bool user_asked(GtkWindowSlot& slot, WebKitNavigationAction* action) {
    if (!webkit_navigation_action_is_user_gesture(action))
        return false;
    if (!slot.navigation.sign_in)
        return true;
    auto& sign_in = slot.owner ? *slot.owner : slot;
    return std::exchange(sign_in.gesture, false);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // What the view cannot show, or a server sends as an attachment, would become a download.
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        auto* response = webkit_response_policy_decision_get_response(response_decision);
        auto* headers = webkit_uri_response_get_http_headers(response);
        const char* disposition =
            headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        if (!webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
            (disposition &&
             std::string_view(disposition).find("attachment") != std::string_view::npos)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    // A sign-in page's pop-ups come through "create".
    const auto verdict = window_verdict(slot->navigation, address,
                                        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    if (verdict == Navigation::Allow) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Only what the user clicked goes to the browser: a script cannot open pages in a loop.
    if (verdict == Navigation::Opener && user_asked(*slot, action))
        slot->state->owner.open_outside(address);
    return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);  // camera, microphone, position, notifications...
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);  // the program asks for no download through its views
}

void on_popup_destroy(GtkWidget*, gpointer data) {
    auto* popup = static_cast<GtkWindowSlot*>(data);
    g_signal_handlers_disconnect_by_data(popup->view, popup);  // the view goes after this
    std::erase_if(popup->owner->popups, [popup](const auto& held) { return held.get() == popup; });
}

void on_popup_ready(WebKitWebView* view, gpointer data) {
    auto* popup = static_cast<GtkWindowSlot*>(data);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (geometry.width > 0 && geometry.height > 0)
        gtk_window_set_default_size(GTK_WINDOW(popup->window), geometry.width, geometry.height);
    popup->ready = true;
    if (popup->page_of_hosts)
        gtk_widget_show_all(popup->window);
}

// A pop-up's page: shown once it is one of the hosts; any other (a blank page its opener
// navigated it to) ends the pop-up, from the main loop, out of the view's own signal.
void popup_committed(GtkWindowSlot& popup, std::string_view uri) {
    if (sign_in_allows(uri, popup.navigation.sign_in_hosts)) {
        popup.page_of_hosts = true;
        if (popup.ready)
            gtk_widget_show_all(popup.window);
        return;
    }
    gtk_widget_hide(popup.window);
    auto* state = popup.state;
    auto* sign_in = popup.owner;
    const std::string label = sign_in->label;
    state->owner.post_main([state, label, sign_in, target = &popup] {
        auto* holder = state->find(label);
        if (holder != sign_in)
            return;  // gone with its sign-in window
        const bool held = std::any_of(holder->popups.begin(), holder->popups.end(),
                                      [target](const auto& p) { return p.get() == target; });
        if (held)
            gtk_widget_destroy(target->window);
    });
}

void on_popup_close(WebKitWebView*, gpointer data) {
    gtk_widget_destroy(static_cast<GtkWindowSlot*>(data)->window);
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);

// A pop-up of a sign-in page: a view related to the page's, so in the same private session,
// under the same hosts and navigation rule, in a window that the sign-in window holds.
GtkWidget* open_popup(GtkWindowSlot& sign_in, WebKitWebView* related) {
    auto popup = std::make_unique<GtkWindowSlot>();
    popup->state = sign_in.state;
    popup->label = sign_in.label;
    popup->navigation = sign_in.navigation;
    popup->owner = &sign_in;
    popup->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(popup->window);
    auto* parent = GTK_WINDOW(sign_in.window);
    gtk_window_set_title(window, gtk_window_get_title(parent));
    gtk_window_set_transient_for(window, parent);
    gint width = 0, height = 0;
    gtk_window_get_size(parent, &width, &height);
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    if (auto* icon = gtk_window_get_icon(parent))
        gtk_window_set_icon(window, icon);
    popup->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related));
    gtk_container_add(GTK_CONTAINER(popup->window), GTK_WIDGET(popup->view));
    auto* slot = popup.get();
    g_signal_connect(slot->window, "destroy", G_CALLBACK(on_popup_destroy), slot);
    g_signal_connect(slot->view, "load-changed", G_CALLBACK(on_load_changed), slot);
    g_signal_connect(slot->view, "decide-policy", G_CALLBACK(on_decide_policy), slot);
    g_signal_connect(slot->view, "permission-request", G_CALLBACK(on_permission_request), slot);
    g_signal_connect(slot->view, "create", G_CALLBACK(on_create), slot);
    g_signal_connect(slot->view, "ready-to-show", G_CALLBACK(on_popup_ready), slot);
    g_signal_connect(slot->view, "close", G_CALLBACK(on_popup_close), slot);
    g_signal_connect(slot->view, "button-press-event", G_CALLBACK(on_user_input), slot);
    g_signal_connect(slot->view, "key-press-event", G_CALLBACK(on_user_input), slot);
    sign_in.popups.push_back(std::move(popup));
    return GTK_WIDGET(slot->view);
}

// A sign-in page asks for a new window: a pop-up when its address is one the window may show.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    auto& sign_in = slot->owner ? *slot->owner : *slot;
    try {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string address = uri ? uri : "";
        const auto verdict = popup_verdict(address, sign_in.navigation.sign_in_hosts);
        const bool room = verdict != Navigation::Allow || sign_in.popups.size() < max_popups;
        // One window per click or key press, whatever the page's script asks for meanwhile; as
        // for a link, only what the user asked for goes to the browser.
        if (verdict == Navigation::Ignore || !room || !user_asked(*slot, action))
            return nullptr;
        if (verdict == Navigation::Allow)
            return open_popup(sign_in, view);
        slot->state->owner.open_outside(address);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pop-up refused: %s\n", e.what());
    }
    return nullptr;
}

// Gives `slot` its web view on `context` and `manager`, shows it and starts loading `url`.
void open_view(GtkWindows::State& state, std::unique_ptr<GtkWindowSlot> slot,
               WebKitWebContext* context, WebKitUserContentManager* manager, const std::string& url,
               bool visible, const std::optional<Rgba>& background) {
    GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
    webkit_settings_set_enable_media_stream(web_settings.get(), FALSE);
    webkit_settings_set_enable_webrtc(web_settings.get(), FALSE);
    if (state.software_gl)
        webkit_settings_set_hardware_acceleration_policy(web_settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    slot->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", manager, "settings",
                                              web_settings.get(), nullptr));
    if (background) {
        const GdkRGBA colour{background->r / 255.0, background->g / 255.0, background->b / 255.0,
                             background->a / 255.0};
        webkit_web_view_set_background_color(slot->view, &colour);
    }
    auto* window = slot->window;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(slot->view));

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), slot.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), slot.get());
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), slot.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), slot.get());
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), slot.get());
    g_signal_connect(slot->view, "load-changed", G_CALLBACK(on_load_changed), slot.get());
    g_signal_connect(slot->view, "decide-policy", G_CALLBACK(on_decide_policy), slot.get());
    g_signal_connect(slot->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    if (slot->navigation.sign_in) {
        g_signal_connect(slot->view, "create", G_CALLBACK(on_create), slot.get());
        g_signal_connect(slot->view, "button-press-event", G_CALLBACK(on_user_input), slot.get());
        g_signal_connect(slot->view, "key-press-event", G_CALLBACK(on_user_input), slot.get());
    }

    webkit_web_view_load_uri(slot->view, url.c_str());
    auto* view = GTK_WIDGET(slot->view);
    const std::string label = slot->label;
    state.windows.emplace(label, std::move(slot));
    if (visible)
        gtk_widget_show_all(window);
    else
        gtk_widget_show(view);
}

// One cookie read under way; it keeps the window's session alive until it is answered.
struct CookieRead {
    GObjectPtr<WebKitWebContext> context;
    CookiesHandler done;
};

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CookieRead> read(static_cast<CookieRead*>(data));
    GError* raw = nullptr;
    GList* list =
        webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw);
    GErrorPtr error(raw);
    try {
        if (error) {
            read->done(Error{error->message});
            return;
        }
        std::vector<Cookie> cookies;
        for (GList* it = list; it; it = it->next) {
            auto* cookie = static_cast<SoupCookie*>(it->data);
            const char* name = soup_cookie_get_name(cookie);
            const char* value = soup_cookie_get_value(cookie);
            cookies.push_back({name ? name : "", value ? value : ""});
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        read->done(std::move(cookies));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cookie read failed: %s\n", e.what());
    }
}

}  // namespace

GtkWindows::GtkWindows(Owner& owner) : state_(std::make_unique<State>(owner)) {}

GtkWindows::~GtkWindows() = default;

bool GtkWindows::has(std::string_view label) const {
    return state_->find(label) != nullptr;
}

Result<void> GtkWindows::create(const WindowSpec& settings, WebKitWebContext* context,
                                const std::string& app_origin) {
    if (state_->find(settings.label))
        return Error{"a window with label `" + settings.label + "` already exists"};
    auto slot = std::make_unique<GtkWindowSlot>();
    slot->state = state_.get();
    slot->label = settings.label;
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    slot->window = window;
    auto* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, settings.title.c_str());
    gtk_window_set_default_size(gtk_window, static_cast<gint>(settings.width),
                                static_cast<gint>(settings.height));
    if (settings.min_width || settings.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<gint>(settings.min_width.value_or(0));
        geometry.min_height = static_cast<gint>(settings.min_height.value_or(0));
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(gtk_window, settings.resizable);
    gtk_window_set_decorated(gtk_window, settings.decorations);
    gtk_window_set_keep_above(gtk_window, settings.always_on_top);
    gtk_window_set_focus_on_map(gtk_window, settings.focus);
    if (settings.center)
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (settings.position)
        gtk_window_move(gtk_window, static_cast<gint>(settings.position->x),
                        static_cast<gint>(settings.position->y));
    state_->set_icons(gtk_window);

    const auto url = window_address(settings.url, app_origin);
    slot->navigation.allowed_origin = origin_of(url);
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    if (slot->navigation.allowed_origin == app_origin) {
        add_page_scripts(manager.get(), app_origin);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            manager.get(), handler_name, nullptr);
        g_signal_connect(manager.get(), "script-message-with-reply-received::brivol",
                         G_CALLBACK(on_script_message), slot.get());
    }
    open_view(*state_, std::move(slot), context, manager.get(), url, settings.visible,
              settings.background);
    return {};
}

Result<void> GtkWindows::create_sign_in(const SignInWindowSpec& spec) {
    if (state_->find(spec.label))
        return Error{"a window with label `" + spec.label + "` already exists"};
    if (!sign_in_allows(spec.url, spec.hosts))
        return Error{"a sign-in window shows https pages of its hosts only: " + spec.url};
    auto slot = std::make_unique<GtkWindowSlot>();
    slot->state = state_.get();
    slot->label = spec.label;
    slot->navigation = {"", true, spec.hosts};
    slot->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gtk_window = GTK_WINDOW(slot->window);
    gtk_window_set_title(gtk_window, spec.title.c_str());
    gtk_window_set_default_size(gtk_window, static_cast<gint>(spec.width),
                                static_cast<gint>(spec.height));
    gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    state_->set_icons(gtk_window);
    // A context of its own: an ephemeral session that ends with the window, and no way to the
    // program's files, whose scheme it does not know.
    slot->own_context.reset(webkit_web_context_new_ephemeral());
    refuse_downloads(slot->own_context.get());
    WebKitWebContext* context = slot->own_context.get();
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    const std::string label = spec.label;
    open_view(*state_, std::move(slot), context, manager.get(), spec.url, true, std::nullopt);
    return set_focus(label);
}

void GtkWindows::read_cookies(std::string_view label, std::string url, CookiesHandler done) {
    auto* slot = state_->find(label);
    if (!slot || !slot->navigation.sign_in) {
        Error failure = slot ? Error{"not a sign-in window"} : no_window(label);
        state_->owner.post_main(
            [done = std::move(done), failure = std::move(failure)] { done(failure); });
        return;
    }
    auto* context = slot->own_context.get();
    auto read = std::make_unique<CookieRead>(CookieRead{
        GObjectPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_ref(context))), std::move(done)});
    webkit_cookie_manager_get_cookies(webkit_web_context_get_cookie_manager(context), url.c_str(),
                                      nullptr, on_cookies, read.release());
}

Result<void> GtkWindows::unminimize(std::string_view label) {
    return state_->with_slot(
        label, [](GtkWindowSlot& slot) { gtk_window_deiconify(GTK_WINDOW(slot.window)); });
}

Result<void> GtkWindows::show(std::string_view label) {
    return state_->with_slot(label, [](GtkWindowSlot& slot) { gtk_widget_show_all(slot.window); });
}

Result<void> GtkWindows::set_focus(std::string_view label) {
    return state_->with_slot(
        label, [](GtkWindowSlot& slot) { gtk_window_present(GTK_WINDOW(slot.window)); });
}

Result<void> GtkWindows::close(std::string_view label) {
    return state_->with_slot(
        label, [](GtkWindowSlot& slot) { gtk_window_close(GTK_WINDOW(slot.window)); });
}

Result<void> GtkWindows::destroy(std::string_view label) {
    return state_->with_slot(label, [](GtkWindowSlot& slot) { gtk_widget_destroy(slot.window); });
}

Result<PhysicalPosition> GtkWindows::outer_position(std::string_view label) const {
    return state_->with_slot(label, [](GtkWindowSlot& slot) {
        const auto scale = gtk_widget_get_scale_factor(slot.window);
        GdkRectangle frame{};
        if (auto* gdk_window = gtk_widget_get_window(slot.window))
            gdk_window_get_frame_extents(gdk_window, &frame);
        else
            gtk_window_get_position(GTK_WINDOW(slot.window), &frame.x, &frame.y);
        return PhysicalPosition{frame.x * scale, frame.y * scale};
    });
}

Result<PhysicalSize> GtkWindows::inner_size(std::string_view label) const {
    return state_->with_slot(label, [](GtkWindowSlot& slot) {
        const auto scale = gtk_widget_get_scale_factor(slot.window);
        gint width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(slot.window), &width, &height);
        return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                            static_cast<std::uint32_t>(height * scale)};
    });
}

Result<double> GtkWindows::scale_factor(std::string_view label) const {
    return state_->with_slot(label, [](GtkWindowSlot& slot) {
        return static_cast<double>(gtk_widget_get_scale_factor(slot.window));
    });
}

Result<bool> GtkWindows::is_minimized(std::string_view label) const {
    return state_->with_slot(label, [](GtkWindowSlot& slot) { return slot.minimized; });
}

Result<void> GtkWindows::set_opacity(std::string_view label, std::uint8_t alpha) {
    return state_->with_slot(label, [alpha](GtkWindowSlot& slot) {
        gtk_widget_set_opacity(slot.window, alpha / 255.0);
    });
}

Result<void> GtkWindows::on_window_event(std::string_view label, WindowEventHandler handler) {
    return state_->with_slot(
        label, [&handler](GtkWindowSlot& slot) { slot.handlers.push_back(std::move(handler)); });
}

Result<void> GtkWindows::start_dragging(std::string_view label) {
    return state_->with_slot(label, [](GtkWindowSlot& slot) -> Result<void> {
        GdkDisplay* display = gtk_widget_get_display(slot.window);
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return Error{"no pointer"};
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(slot.window), 1, x, y, GDK_CURRENT_TIME);
        return {};
    });
}

void GtkWindows::for_each_app_view(const std::string& app_origin,
                                   const std::function<void(WebKitWebView*)>& f) const {
    for (const auto& [label, slot] : state_->windows) {
        if (slot->navigation.sign_in || slot->origin != app_origin)
            continue;  // events are for the program's own pages only
        f(slot->view);
    }
}

GtkWindow* GtkWindows::main_window() const {
    const auto* slot = state_->find("main");
    return slot ? GTK_WINDOW(slot->window) : nullptr;
}

void refuse_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

Result<std::vector<Monitor>> display_monitors() {
    auto* display = gdk_display_get_default();
    if (!display)
        return Error{"no display"};
    std::vector<Monitor> out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        auto* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        out.push_back(
            Monitor{area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                    static_cast<std::uint32_t>(area.height * scale), static_cast<double>(scale)});
    }
    return out;
}

bool gl_is_software_only() {
    if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        forced && *forced && *forced != '0')
        return true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD"))
            return false;
    return true;
}

}  // namespace brivol
