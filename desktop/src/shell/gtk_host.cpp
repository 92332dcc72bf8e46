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
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "assets.hpp"
#include "icons.hpp"
#include "shell/builtins.hpp"
#include "shell/core.hpp"
#include "text.hpp"

namespace brivol {

namespace {

constexpr std::string_view app_scheme = "brivol";
constexpr const char* handler_name = "brivol";
// The page event that carries a batch from the delivery world to the page's listeners.
constexpr std::string_view batch_event = "brivol-events";

// Marks the calls of the program's own top-frame script; new in each process.
const std::string page_key = [] {
    std::random_device random;
    std::string key;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        key += part;
    }
    return key;
}();

// The global page interface: command calls and event listening. Answers come back as text:
// "1" or "0" (success or failure) followed by the JSON of the value.
constexpr std::string_view core_script = R"JS((() => {
  if (window.__BRIVOL__) return;
  const channel = window.webkit.messageHandlers.brivol;
  const postMessage = channel.postMessage.bind(channel);
  const key = "@KEY@";
  const post = (message) => postMessage({ ...message, key }).then((answer) => {
    const value = answer.length > 1 ? JSON.parse(answer.slice(1)) : null;
    if (answer[0] === "1") return value;
    throw value;
  });
  const base64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const invoke = (cmd, args = {}, options = {}) => {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer
        ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return post({ cmd, body: base64(bytes), headers: JSON.stringify(options.headers || {}) });
    }
    return post({ cmd, args: JSON.stringify(args === undefined ? {} : args) });
  };
  const listeners = new Map();
  let nextId = 1;
  const listen = async (event, handler) => {
    const id = nextId++;
    await invoke("plugin:event|listen", { event, handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
      invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  };
  // Batches come from the program's own script world, which the page cannot reach into.
  window.addEventListener("@EVENTS@", (batch) => {
    for (const [event, payload] of batch.detail) {
      const handlers = listeners.get(event);
      if (!handlers) continue;
      for (const [id, handler] of [...handlers]) {
        try { handler({ event, id, payload }); } catch (error) { console.error(error); }
      }
    }
  }, { capture: true });
  window.__BRIVOL__ = { core: { invoke }, event: { listen } };
})();)JS";

// The dialog plugin's page interface: alert and confirm go to its (refused) commands.
constexpr std::string_view dialog_script = R"JS((() => {
  const shell = window.__BRIVOL__;
  if (!shell) return;
  const message = (text) => shell.core.invoke("plugin:dialog|message", { message: String(text) });
  const confirm = (text) => shell.core.invoke("plugin:dialog|confirm", { message: String(text) });
  shell.dialog = { message, confirm };
  window.alert = (text) => { message(text).catch(() => {}); };
  window.confirm = (text) => confirm(text);
})();)JS";

// The opener plugin's page interface: some link clicks go to the user's browser.
constexpr std::string_view opener_script = R"JS((() => {
  const shell = window.__BRIVOL__;
  if (!shell) return;
  const openUrl = (url) => shell.core.invoke("plugin:opener|open_url", { url: String(url) });
  shell.opener = { openUrl };
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    openUrl(url.href).catch((error) => console.error(error));
  });
})();)JS";

// The updater plugin's page interface; the windows are granted none of its commands, so the
// page reaches updates only through the program's own update commands.
constexpr std::string_view updater_script = R"JS((() => {
  const shell = window.__BRIVOL__;
  if (!shell) return;
  const check = (options = {}) => shell.core.invoke("plugin:updater|check", { ...options });
  const download = (rid, onEvent) =>
    shell.core.invoke("plugin:updater|download", { rid, onEvent: onEvent ?? null });
  const install = (rid) => shell.core.invoke("plugin:updater|install", { rid });
  const downloadAndInstall = (rid, onEvent) =>
    shell.core.invoke("plugin:updater|download_and_install", { rid, onEvent: onEvent ?? null });
  shell.updater = { check, download, install, downloadAndInstall };
})();)JS";

std::string json_string(std::string_view text) {
    std::string out;
    json::Writer writer(out);
    writer.string(text);
    return out;
}

// Test and measurement aid: BRIVOL_TRACE_PAGE=1 writes "brivol-trace: " lines on stderr for the
// end of the setup step, finished page loads and answered page calls (names only, never values).
bool tracing() {
    static const bool on = [] {
        const char* value = std::getenv("BRIVOL_TRACE_PAGE");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

template <class... Args>
void trace(const char* format, Args... args) {
    if (!tracing())
        return;
    std::fprintf(stderr, "brivol-trace: ");
    std::fprintf(stderr, format, args...);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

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

std::string origin_of(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return {};
    const auto authority_start = scheme_end + 3;
    const auto authority_end = uri.find_first_of("/?#", authority_start);
    auto authority = uri.substr(authority_start, authority_end == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : authority_end - authority_start);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);  // credentials are not part of an origin
    return to_ascii_lower(uri.substr(0, authority_start)) + to_ascii_lower(authority);
}

Navigation navigation_verdict(std::string_view uri, std::string_view allowed_origin) {
    const auto origin = origin_of(uri);
    if (!origin.empty() && origin == allowed_origin)
        return Navigation::Allow;
    if (uri == "about:blank" || uri == "about:srcdoc")
        return Navigation::Allow;
    const auto colon = uri.find(':');
    const auto scheme = to_ascii_lower(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel")
        return Navigation::Opener;
    // A remote page's window whose own page has no origin (data:) keeps its own kind.
    if (allowed_origin.empty() && origin.empty() && scheme == "data")
        return Navigation::Allow;
    return Navigation::Ignore;
}

Navigation sign_in_verdict(std::string_view uri, const std::vector<std::string>& hosts) {
    if (sign_in_allows(uri, hosts) || uri == "about:blank" || uri == "about:srcdoc")
        return Navigation::Allow;
    const auto colon = uri.find(':');
    const auto scheme = to_ascii_lower(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel")
        return Navigation::Opener;
    return Navigation::Ignore;
}

std::string delivery_script(std::string_view app_origin, std::span<const EmittedEvent> batch) {
    // Run in the delivery world: the address and the string methods are that world's own.
    std::string script = "location.href.startsWith(" + json_string(std::string(app_origin) + "/") +
                         ") && dispatchEvent(new CustomEvent(" + json_string(batch_event) +
                         ", { detail: ";
    {
        json::Writer writer(script);
        writer.begin_array();
        for (const auto& e : batch) {
            writer.element();
            writer.begin_array();
            writer.element();
            writer.string(to_utf8_lossy(e.event));
            writer.element();
            writer.string(to_utf8_lossy(e.payload));
            writer.end_array();
        }
        writer.end_array();
    }
    return script + " }));";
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
    // The origin its pages keep to: the app's, or a remote page's own (no command bridge then).
    std::string allowed_origin;
    // A sign-in window: the hosts its pages keep to, and its private web context.
    bool sign_in = false;
    std::vector<std::string> sign_in_hosts;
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
        const bool keyed = key && string_length(key.get()) == page_key.size() &&
                           string_bytes(key.get()) == page_key;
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
    for (auto source : {core_script, dialog_script, opener_script, updater_script}) {
        std::string text(source);
        if (const auto at = text.find("@KEY@"); at != std::string::npos)
            text.replace(at, 5, page_key);
        if (const auto at = text.find("@EVENTS@"); at != std::string::npos)
            text.replace(at, 8, batch_event);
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
    auto verdict = slot->sign_in ? sign_in_verdict(address, slot->sign_in_hosts)
                                 : navigation_verdict(address, slot->allowed_origin);
    // The program's pages open no windows of their own; a sign-in page's pop-ups come through
    // "create".
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && verdict == Navigation::Allow &&
        !slot->sign_in)
        verdict = Navigation::Ignore;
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
    popup->sign_in = true;
    popup->sign_in_hosts = sign_in.sign_in_hosts;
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
        const std::string address = uri && *uri ? uri : "about:blank";
        const auto verdict = sign_in_verdict(address, sign_in.sign_in_hosts);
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

// Whether the address starts with a scheme ("https:", "data:"); otherwise it names an own file.
bool has_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !g_ascii_isalpha(url[0]))
        return false;
    for (char c : url.substr(0, colon))
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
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
    if (slot->sign_in)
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
        if (slot->sign_in || slot->origin != app_origin)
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
    std::string url = settings.url;
    if (!has_scheme(url))
        url = app_origin + (url.starts_with("/") ? "" : "/") + url;
    slot->allowed_origin = origin_of(url);
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    if (slot->allowed_origin == app_origin) {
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
    slot->sign_in = true;
    slot->sign_in_hosts = spec.hosts;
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
    if (!slot || !slot->sign_in) {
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

namespace {

void add_filter(GtkFileChooser* chooser, const FileFilter& filter) {
    auto* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
        gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
}

}  // namespace

Result<std::optional<std::filesystem::path>> GtkHost::save_file_dialog(const SaveDialog& dialog) {
    return impl_->on_main_wait([&]() -> Result<std::optional<std::filesystem::path>> {
        GObjectPtr<GtkFileChooserNative> native(
            gtk_file_chooser_native_new(dialog.title.c_str(), impl_->parent(),
                                        GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler"));
        auto* chooser = GTK_FILE_CHOOSER(native.get());
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, dialog.file_name.c_str());
        if (!dialog.filter.extensions.empty())
            add_filter(chooser, dialog.filter);
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native.get())) != GTK_RESPONSE_ACCEPT)
            return std::optional<std::filesystem::path>();
        GCharPtr file(gtk_file_chooser_get_filename(chooser));
        if (!file)
            return Error{"Path is not a valid file path"};  // a location that is not local
        return std::optional<std::filesystem::path>(file.get());
    });
}

Result<std::vector<std::filesystem::path>> GtkHost::open_file_dialog(const OpenDialog& dialog) {
    return impl_->on_main_wait([&]() -> Result<std::vector<std::filesystem::path>> {
        GObjectPtr<GtkFileChooserNative> native(
            gtk_file_chooser_native_new(dialog.title.c_str(), impl_->parent(),
                                        GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler"));
        auto* chooser = GTK_FILE_CHOOSER(native.get());
        gtk_file_chooser_set_select_multiple(chooser, dialog.multiple);
        for (const auto& filter : dialog.filters) add_filter(chooser, filter);
        std::vector<std::filesystem::path> out;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native.get())) != GTK_RESPONSE_ACCEPT)
            return out;
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* it = files; it; it = it->next) {
            out.emplace_back(static_cast<const char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(files);
        return out;
    });
}

Result<void> GtkHost::open_url(std::string_view url) {
    if (auto allowed = opener_check_url(url); !allowed)
        return allowed;
    const std::string address(url);
    return impl_->on_main_wait([&]() -> Result<void> {
        GError* raw = nullptr;
        if (!gtk_show_uri_on_window(impl_->parent(), address.c_str(), GDK_CURRENT_TIME, &raw)) {
            GErrorPtr error(raw);
            return Error{error ? error->message : "cannot open " + address};
        }
        return {};
    });
}

Result<void> GtkHost::open_path(const std::filesystem::path& path) {
    GError* raw = nullptr;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    if (!uri) {
        GErrorPtr error(raw);
        return Error{error ? error->message : "invalid path"};
    }
    const std::string address(uri.get());
    return impl_->on_main_wait([&]() -> Result<void> {
        GError* failure = nullptr;
        if (!gtk_show_uri_on_window(impl_->parent(), address.c_str(), GDK_CURRENT_TIME, &failure)) {
            GErrorPtr error(failure);
            return Error{error ? error->message : "cannot open " + address};
        }
        return {};
    });
}

namespace {

// A reveal under way: the item's address and, for the fallback, its folder's.
struct Reveal {
    std::string item_uri;
    std::string folder;  // the folder's path; opened only if it is one
};

void open_folder_of(std::unique_ptr<Reveal> reveal) {
    std::error_code ec;
    if (!std::filesystem::is_directory(reveal->folder, ec))
        return;  // never a file: that would launch it
    GCharPtr uri(g_filename_to_uri(reveal->folder.c_str(), nullptr, nullptr));
    if (uri)
        g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, nullptr, nullptr);
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* raw = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorPtr error(raw);
    if (answer) {
        g_variant_unref(answer);
        return;
    }
    open_folder_of(std::move(reveal));
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    if (!bus) {
        open_folder_of(std::move(reveal));
        return;
    }
    const gchar* items[] = {reveal->item_uri.c_str(), nullptr};
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_show_items, reveal.release());
}

}  // namespace

Result<void> GtkHost::reveal_item(const std::filesystem::path& path) {
    GError* raw = nullptr;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    if (!uri) {
        GErrorPtr error(raw);
        return Error{error ? error->message : "invalid path"};
    }
    auto reveal = std::make_unique<Reveal>(Reveal{uri.get(), path.parent_path().string()});
    // Asynchronous from the main loop: the file manager may take its time to answer.
    post_main([reveal = reveal.release()] {
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, reveal);
    });
    return {};
}

std::unique_ptr<WindowHost> make_gtk_host() {
    return std::make_unique<GtkHost>();
}

}  // namespace brivol
