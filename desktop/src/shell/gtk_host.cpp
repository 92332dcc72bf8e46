#include "shell/gtk_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "assets.hpp"
#include "icons.hpp"
#include "shell/builtins.hpp"
#include "shell/core.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/gtk_opener.hpp"
#include "shell/gtk_support.hpp"
#include "shell/navigation.hpp"
#include "shell/page_scripts.hpp"
#include "text.hpp"

namespace brivol {

namespace {

constexpr std::string_view app_scheme = "brivol";
constexpr const char* handler_name = "brivol";

std::string json_string(std::string_view text) {
    std::string out;
    json::Writer writer(out);
    writer.string(text);
    return out;
}

// A page's call that waits for its answer; answers a failure if the call is dropped unanswered.
class PendingReply {
public:
    PendingReply(GtkHost& host, WebKitScriptMessageReply* reply, JSCContext* context,
                 std::string label, std::string name)
        : host_(host),
          reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          label_(std::move(label)),
          name_(std::move(name)) {}
    ~PendingReply() {
        if (reply_)
            deliver(Answer{false, json_string("Command " + name_ + " was not answered")});
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Any thread; the page gets the answer on the main thread.
    void deliver(Answer answer) {
        auto* reply = std::exchange(reply_, nullptr);
        auto* context = std::exchange(context_, nullptr);
        if (!reply)
            return;
        host_.post_main([reply, context, answer = std::move(answer), label = label_, name = name_] {
            const auto text = (answer.ok ? "1" : "0") + answer.json;
            GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
            webkit_script_message_reply_return_value(reply, value.get());
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
            trace("call %s %s %s", label.c_str(), name.c_str(), answer.ok ? "ok" : "error");
        });
    }

private:
    GtkHost& host_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::string label_;
    std::string name_;
};

// A string property, or nothing when the property is no string.
GObjectPtr<JSCValue> string_property(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get()))
        return nullptr;
    return value;
}

// A string's length in UTF-16 code units, read without copying its text.
std::size_t string_length(JSCValue* text) {
    GObjectPtr<JSCValue> length(jsc_value_object_get_property(text, "length"));
    const double units = length ? jsc_value_to_double(length.get()) : 0;
    return units > 0 ? static_cast<std::size_t>(units) : 0;
}

// A string's every byte in UTF-8 (a NUL included).
std::string string_bytes(JSCValue* text) {
    GBytes* bytes = jsc_value_to_string_as_bytes(text);
    if (!bytes)
        return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

// The message's command name; of a longer one than max_command_name bytes, only its beginning
// is copied, enough for the shell to see it is too long.
std::string command_name(JSCValue* message) {
    auto name = string_property(message, "cmd");
    if (!name)
        return {};
    if (string_length(name.get()) > max_command_name)
        name.reset(jsc_value_object_invoke_method(name.get(), "slice", G_TYPE_INT, 0, G_TYPE_INT,
                                                  static_cast<int>(max_command_name + 1),
                                                  G_TYPE_NONE));
    return name && jsc_value_is_string(name.get()) ? string_bytes(name.get()) : std::string();
}

// A page's message object as the shell reads it: lengths straight from the page's values, and
// texts taken out only when asked for, kept until the message goes.
class JscPageMessage final : public PageMessage {
public:
    explicit JscPageMessage(JSCValue* message) : message_(message) {}
    ~JscPageMessage() override {
        for (auto* bytes : taken_)
            if (bytes)
                g_bytes_unref(bytes);
    }
    JscPageMessage(const JscPageMessage&) = delete;
    JscPageMessage& operator=(const JscPageMessage&) = delete;

    std::optional<std::size_t> length(PagePart part) const override {
        auto text = string_property(message_, key(part));
        return text ? std::optional<std::size_t>(string_length(text.get())) : std::nullopt;
    }
    std::optional<std::string_view> text(PagePart part) override {
        auto& bytes = taken_[static_cast<std::size_t>(part)];
        if (!bytes) {
            auto text = string_property(message_, key(part));
            if (!text)
                return std::nullopt;
            bytes = jsc_value_to_string_as_bytes(text.get());
            if (!bytes)
                return std::nullopt;
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        return std::string_view(data ? data : "", size);
    }

private:
    static const char* key(PagePart part) {
        switch (part) {
            case PagePart::Args:
                return "args";
            case PagePart::Body:
                return "body";
            case PagePart::Headers:
                return "headers";
        }
        return "";
    }

    JSCValue* message_;  // the page's message object, an object, for the call's handling
    std::array<GBytes*, 3> taken_{};
};

}  // namespace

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

// One window and its web view.
struct GtkWindowSlot {
    GtkHost::Impl* impl = nullptr;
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
};

// Destroys a sign-in window's pop-ups; their handlers go first, so that none runs on a freed slot.
void drop_popups(GtkWindowSlot& slot) {
    auto popups = std::move(slot.popups);
    for (auto& popup : popups) {
        g_signal_handlers_disconnect_by_data(popup->window, popup.get());
        g_signal_handlers_disconnect_by_data(popup->view, popup.get());
        gtk_widget_destroy(popup->window);
    }
}

// Jobs posted to the main loop, one idle source each. The sources share the queue, not the
// host: a source dispatched after the host is gone (a later loop in the same process) finds it
// empty.
struct MainJobs {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
};

struct GtkHost::Impl {
    GtkHost& host;
    std::shared_ptr<MainJobs> main_jobs = std::make_shared<MainJobs>();
    std::thread::id main_thread = std::this_thread::get_id();
    GObjectPtr<WebKitWebContext> web_context;
    std::vector<GObjectPtr<GdkPixbuf>> icons;
    bool icons_loaded = false;
    // Measured: without a GPU, compositing in software costs the web process ~94 MiB and threads.
    bool software_gl = gl_is_software_only();
    std::map<std::string, std::unique_ptr<GtkWindowSlot>, std::less<>> windows;

    explicit Impl(GtkHost& owner) : host(owner) {}

    GtkWindowSlot* find(std::string_view label) const {
        const auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

    template <class F>
    auto with_slot(std::string_view label, F&& f) const {
        return with_window(windows, label,
                           [&f](const std::unique_ptr<GtkWindowSlot>& slot) { return f(*slot); });
    }

    // Runs `f` on the main thread and waits for its result (at once when already there).
    template <class F>
    auto on_main_wait(F f) -> std::invoke_result_t<F&> {
        if (on_main_thread())
            return f();
        using R = std::invoke_result_t<F&>;
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        host.post_main([promise, &f] {
            try {
                promise->set_value(f());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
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

    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const auto& config = host.core().context().config;
        AssetResponse response;
        if (origin_of(uri ? uri : "") == config.app_origin && host.core().context().assets) {
            const char* path = webkit_uri_scheme_request_get_path(request);
            response = serve_asset(*host.core().context().assets, path ? path : "", config);
        } else {
            response.status = 404;
            response.content_type = "text/plain";
        }
        const auto size = static_cast<gint64>(response.body.size());
        auto body = std::make_unique<std::string>(std::move(response.body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(),
            [](gpointer p) { std::unique_ptr<std::string> owned(static_cast<std::string*>(p)); },
            body.get());
        body.release();  // the bytes own it now
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        GObjectPtr<WebKitURISchemeResponse> reply(
            webkit_uri_scheme_response_new(stream.get(), size));
        webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                              nullptr);
        const auto mime = response.content_type.substr(0, response.content_type.find(';'));
        webkit_uri_scheme_response_set_content_type(reply.get(), mime.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, reply.get());
    }

    void message(GtkWindowSlot& slot, JSCValue* value, WebKitScriptMessageReply* reply) {
        const bool object = jsc_value_is_object(value);
        auto name = object ? command_name(value) : std::string();
        auto pending = std::make_shared<PendingReply>(host, reply, jsc_value_get_context(value),
                                                      slot.label, echoed_command_name(name));
        Reply answer([pending](Answer a) { pending->deliver(std::move(a)); });
        // Only the top frame's own page script knows the key: a call without it comes from a
        // frame or a foreign script, and is judged as a foreign page's.
        const auto key = object ? string_property(value, "key") : nullptr;
        const bool keyed = key && string_length(key.get()) == page_key().size() &&
                           string_bytes(key.get()) == page_key();
        if (object) {
            JscPageMessage message(value);
            host.core().handle_page_message(slot.label, keyed ? slot.origin : std::string(),
                                            std::move(name), std::move(answer), message);
        } else {
            PageTexts message(std::nullopt);
            host.core().handle_page_message(slot.label, std::string(), std::move(name),
                                            std::move(answer), message);
        }
    }

    void destroyed(GtkWindowSlot& slot) {
        drop_popups(slot);  // pop-ups go with their sign-in window
        fire(slot, WindowEvent::Destroyed);
        windows.erase(slot.label);  // `slot` is gone from here on
        if (windows.empty())
            gtk_main_quit();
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

    GtkWindow* parent() const {
        const auto* slot = find("main");
        return slot ? GTK_WINDOW(slot->window) : nullptr;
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
        slot->impl->message(*slot, value, reply);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "page call failed: %s\n", e.what());
    }
    return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->impl->fire(*slot, WindowEvent::CloseRequested);
    return FALSE;  // the program prevents no close
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->impl->destroyed(*slot);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->impl->configured(*slot, *event);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->impl->fire(*slot, WindowEvent::Focused);
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    slot->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* slot = static_cast<GtkWindowSlot*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED)
        slot->origin = origin_of(uri ? uri : "");
    else if (event == WEBKIT_LOAD_FINISHED)
        trace("page-loaded %s %s", slot->label.c_str(), uri ? uri : "");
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
    if (verdict == Navigation::Opener && webkit_navigation_action_is_user_gesture(action))
        static_cast<void>(slot->impl->host.open_url(address));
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
    gtk_widget_show_all(popup->window);
}

void on_popup_close(WebKitWebView*, gpointer data) {
    gtk_widget_destroy(static_cast<GtkWindowSlot*>(data)->window);
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);

// A pop-up of a sign-in page: a view related to the page's, so in the same private session,
// under the same hosts and navigation rule, in a window that the sign-in window holds.
GtkWidget* open_popup(GtkWindowSlot& sign_in, WebKitWebView* related) {
    auto popup = std::make_unique<GtkWindowSlot>();
    popup->impl = sign_in.impl;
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
        if (verdict == Navigation::Allow)
            return open_popup(sign_in, view);
        // As for a link: only what the user clicked goes to the browser.
        if (verdict == Navigation::Opener && webkit_navigation_action_is_user_gesture(action))
            static_cast<void>(slot->impl->host.open_url(address));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pop-up refused: %s\n", e.what());
    }
    return nullptr;
}

// Gives `slot` its web view on `context` and `manager`, shows it and starts loading `url`.
void open_view(GtkHost::Impl& impl, std::unique_ptr<GtkWindowSlot> slot, WebKitWebContext* context,
               WebKitUserContentManager* manager, const std::string& url, bool visible,
               const std::optional<Rgba>& background) {
    GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
    webkit_settings_set_enable_media_stream(web_settings.get(), FALSE);
    webkit_settings_set_enable_webrtc(web_settings.get(), FALSE);
    if (impl.software_gl)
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
    if (slot->navigation.sign_in)
        g_signal_connect(slot->view, "create", G_CALLBACK(on_create), slot.get());

    webkit_web_view_load_uri(slot->view, url.c_str());
    auto* view = GTK_WIDGET(slot->view);
    const std::string label = slot->label;
    impl.windows.emplace(label, std::move(slot));
    if (visible)
        gtk_widget_show_all(window);
    else
        gtk_widget_show(view);
}

}  // namespace

GtkHost::GtkHost() : impl_(std::make_unique<Impl>(*this)) {
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("cannot open the display");
    impl_->web_context.reset(webkit_web_context_new());
    auto* security = webkit_web_context_get_security_manager(impl_->web_context.get());
    const std::string scheme(app_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(impl_->web_context.get(), "download-started", G_CALLBACK(on_download_started),
                     nullptr);
    webkit_web_context_register_uri_scheme(
        impl_->web_context.get(), scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            auto* impl = static_cast<Impl*>(data);
            try {
                impl->serve(request);
            } catch (const std::exception& e) {
                GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what()));
                webkit_uri_scheme_request_finish_error(request, error.get());
            }
        },
        impl_.get(), nullptr);
}

GtkHost::~GtkHost() {
    // Queued jobs would run against a host that is gone; they go with it, outside the lock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(impl_->main_jobs->mutex);
        dropped.swap(impl_->main_jobs->jobs);
    }
}

int GtkHost::run() {
    BRIVOL_MAIN_THREAD_ONLY();
    g_idle_add(
        [](gpointer data) -> gboolean {
            static_cast<GtkHost*>(data)->core().start_app_or_exit();
            trace("setup-done");
            return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    return 0;
}

bool GtkHost::on_main_thread() const {
    return impl_->on_main_thread();
}

void GtkHost::post_main(std::function<void()> f) {
    {
        std::lock_guard lock(impl_->main_jobs->mutex);
        impl_->main_jobs->jobs.push_back(std::move(f));
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& queue = **static_cast<std::shared_ptr<MainJobs>*>(data);
            std::function<void()> job;
            {
                std::lock_guard lock(queue.mutex);
                if (queue.jobs.empty())
                    return G_SOURCE_REMOVE;  // dropped with its host
                job = std::move(queue.jobs.front());
                queue.jobs.pop_front();
            }
            try {
                job();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "main-loop job failed: %s\n", e.what());
            }
            return G_SOURCE_REMOVE;
        },
        std::make_unique<std::shared_ptr<MainJobs>>(impl_->main_jobs).release(),
        [](gpointer data) {
            std::unique_ptr<std::shared_ptr<MainJobs>>(
                static_cast<std::shared_ptr<MainJobs>*>(data));
        });
}

void GtkHost::deliver(std::span<const EmittedEvent> batch) {
    BRIVOL_MAIN_THREAD_ONLY();
    const auto& app_origin = core().context().config.app_origin;
    const auto script = delivery_script(app_origin, batch);
    for (const auto& [label, slot] : impl_->windows) {
        if (slot->navigation.sign_in || slot->origin != app_origin)
            continue;  // events are for the program's own pages only
        webkit_web_view_evaluate_javascript(slot->view, script.c_str(),
                                            static_cast<gssize>(script.size()), delivery_world,
                                            nullptr, nullptr, nullptr, nullptr);
    }
}

bool GtkHost::has_window(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->find(label) != nullptr;
}

Result<void> GtkHost::create_window(const WindowSpec& settings) {
    BRIVOL_MAIN_THREAD_ONLY();
    if (impl_->find(settings.label))
        return Error{"a window with label `" + settings.label + "` already exists"};
    auto slot = std::make_unique<GtkWindowSlot>();
    slot->impl = impl_.get();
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
    impl_->set_icons(gtk_window);

    const auto& app_origin = core().context().config.app_origin;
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
    open_view(*impl_, std::move(slot), impl_->web_context.get(), manager.get(), url,
              settings.visible, settings.background);
    return {};
}

Result<void> GtkHost::create_sign_in_window(const SignInWindowSpec& spec) {
    BRIVOL_MAIN_THREAD_ONLY();
    if (impl_->find(spec.label))
        return Error{"a window with label `" + spec.label + "` already exists"};
    if (!sign_in_allows(spec.url, spec.hosts))
        return Error{"a sign-in window shows https pages of its hosts only: " + spec.url};
    auto slot = std::make_unique<GtkWindowSlot>();
    slot->impl = impl_.get();
    slot->label = spec.label;
    slot->navigation = {"", true, spec.hosts};
    slot->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gtk_window = GTK_WINDOW(slot->window);
    gtk_window_set_title(gtk_window, spec.title.c_str());
    gtk_window_set_default_size(gtk_window, static_cast<gint>(spec.width),
                                static_cast<gint>(spec.height));
    gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    impl_->set_icons(gtk_window);
    // A context of its own: an ephemeral session that ends with the window, and no way to the
    // program's files, whose scheme it does not know.
    slot->own_context.reset(webkit_web_context_new_ephemeral());
    g_signal_connect(slot->own_context.get(), "download-started", G_CALLBACK(on_download_started),
                     nullptr);
    WebKitWebContext* context = slot->own_context.get();
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    const std::string label = spec.label;
    open_view(*impl_, std::move(slot), context, manager.get(), spec.url, true, std::nullopt);
    return set_focus(label);
}

namespace {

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

void GtkHost::read_cookies(std::string_view label, std::string url, CookiesHandler done) {
    BRIVOL_MAIN_THREAD_ONLY();
    auto* slot = impl_->find(label);
    if (!slot || !slot->navigation.sign_in) {
        Error failure = slot ? Error{"not a sign-in window"} : no_window(label);
        post_main([done = std::move(done), failure = std::move(failure)] { done(failure); });
        return;
    }
    auto* context = slot->own_context.get();
    auto read = std::make_unique<CookieRead>(CookieRead{
        GObjectPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_ref(context))), std::move(done)});
    webkit_cookie_manager_get_cookies(webkit_web_context_get_cookie_manager(context), url.c_str(),
                                      nullptr, on_cookies, read.release());
}

Result<void> GtkHost::unminimize(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(
        label, [](GtkWindowSlot& slot) { gtk_window_deiconify(GTK_WINDOW(slot.window)); });
}

Result<void> GtkHost::show(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label, [](GtkWindowSlot& slot) { gtk_widget_show_all(slot.window); });
}

Result<void> GtkHost::set_focus(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(
        label, [](GtkWindowSlot& slot) { gtk_window_present(GTK_WINDOW(slot.window)); });
}

Result<void> GtkHost::close(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label,
                            [](GtkWindowSlot& slot) { gtk_window_close(GTK_WINDOW(slot.window)); });
}

Result<void> GtkHost::destroy(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label, [](GtkWindowSlot& slot) { gtk_widget_destroy(slot.window); });
}

Result<PhysicalPosition> GtkHost::outer_position(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label, [](GtkWindowSlot& slot) {
        const auto scale = gtk_widget_get_scale_factor(slot.window);
        GdkRectangle frame{};
        if (auto* gdk_window = gtk_widget_get_window(slot.window))
            gdk_window_get_frame_extents(gdk_window, &frame);
        else
            gtk_window_get_position(GTK_WINDOW(slot.window), &frame.x, &frame.y);
        return PhysicalPosition{frame.x * scale, frame.y * scale};
    });
}

Result<PhysicalSize> GtkHost::inner_size(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label, [](GtkWindowSlot& slot) {
        const auto scale = gtk_widget_get_scale_factor(slot.window);
        gint width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(slot.window), &width, &height);
        return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                            static_cast<std::uint32_t>(height * scale)};
    });
}

Result<double> GtkHost::scale_factor(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label, [](GtkWindowSlot& slot) {
        return static_cast<double>(gtk_widget_get_scale_factor(slot.window));
    });
}

Result<bool> GtkHost::is_minimized(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label, [](GtkWindowSlot& slot) { return slot.minimized; });
}

Result<void> GtkHost::set_opacity(std::string_view label, std::uint8_t alpha) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label, [alpha](GtkWindowSlot& slot) {
        gtk_widget_set_opacity(slot.window, alpha / 255.0);
    });
}

Result<std::vector<Monitor>> GtkHost::monitors() const {
    BRIVOL_MAIN_THREAD_ONLY();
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

Result<void> GtkHost::on_window_event(std::string_view label, WindowEventHandler handler) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(
        label, [&handler](GtkWindowSlot& slot) { slot.handlers.push_back(std::move(handler)); });
}

Result<void> GtkHost::start_dragging(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->with_slot(label, [](GtkWindowSlot& slot) -> Result<void> {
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

Result<std::optional<std::filesystem::path>> GtkHost::save_file_dialog(const SaveDialog& dialog) {
    return impl_->on_main_wait([&] { return run_save_dialog(impl_->parent(), dialog); });
}

Result<std::vector<std::filesystem::path>> GtkHost::open_file_dialog(const OpenDialog& dialog) {
    return impl_->on_main_wait([&] { return run_open_dialog(impl_->parent(), dialog); });
}

Result<void> GtkHost::open_url(std::string_view url) {
    if (auto allowed = opener_check_url(url); !allowed)
        return allowed;
    const std::string address(url);
    return impl_->on_main_wait([&] { return show_uri(impl_->parent(), address); });
}

Result<void> GtkHost::open_path(const std::filesystem::path& path) {
    auto address = file_uri(path);
    if (!address)
        return address.error();
    return impl_->on_main_wait([&] { return show_uri(impl_->parent(), *address); });
}

Result<void> GtkHost::reveal_item(const std::filesystem::path& path) {
    auto address = file_uri(path);
    if (!address)
        return address.error();
    // Asynchronous from the main loop: the file manager may take its time to answer.
    post_main([item = std::move(*address), folder = path.parent_path().string()]() mutable {
        reveal_in_file_manager(std::move(item), std::move(folder));
    });
    return {};
}

std::unique_ptr<WindowHost> make_gtk_host() {
    return std::make_unique<GtkHost>();
}

}  // namespace brivol
