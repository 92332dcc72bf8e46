/*
 * Runs the program's pages in GTK windows and joins them to the shell's core. A page's message
 * arrives in page_call and goes to the core with a Reply, whose answer returns through
 * PendingReply on the main thread; events go the other way, through deliver. The pages' files come
 * from serve, under the app's own URI scheme. Work from other threads crosses over in post_main,
 * whose queue is shared with the GLib sources and so outlives the host; on_main_wait builds on it
 * for calls that need a result. The host has to be built on the thread that will run the loop.
 */
#include "shell/gtk_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "assets.hpp"
#include "json/json.hpp"
#include "shell/builtins.hpp"
#include "shell/core.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/gtk_opener.hpp"
#include "shell/gtk_support.hpp"
#include "shell/gtk_windows.hpp"
#include "shell/navigation.hpp"
#include "shell/page_scripts.hpp"

namespace brivol {

namespace {

constexpr std::string_view app_scheme = "brivol";

// What to do when no display opens, whether none is set or the one set does not answer.
std::string display_advice() {
    // An empty variable counts as unset, and DISPLAY is the one named when both are set: with
    // DISPLAY=:7 the message speaks of « :7 ».
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        display = std::getenv("WAYLAND_DISPLAY");
    const std::string what = display && *display
                                 ? "L'écran « " + std::string(display) + " » ne s'ouvre pas"
                                 : std::string("Aucun écran");
    return what +
           " : lancez le programme dans une session graphique, ou sur une machine sans "
           "écran en faisant précéder sa commande de « xvfb-run -a ».";
}

std::string json_string(std::string_view text) {
    std::string out;
    json::Writer writer(out);
    writer.string(text);
    return out;
}

// A page's call that waits for its answer; answers a failure if the call is dropped unanswered.
class PendingReply {
public:
    // Takes its own references, because the answer may come after the handler that received the
    // message has returned.
    PendingReply(GtkHost& host, WebKitScriptMessageReply* reply, JSCContext* context,
                 std::string label, std::string name)
        : host_(host),
          reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          label_(std::move(label)),
          name_(std::move(name)) {}
    // Runs when the last copy of the Reply goes. After a delivery reply_ is null and nothing is
    // left to do.
    ~PendingReply() {
        if (reply_)
            deliver(Answer{false, json_string("Command " + name_ + " was not answered")});
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Any thread; the page gets the answer on the main thread.
    void deliver(Answer answer) {
        // Taking the pointers out first makes a second delivery do nothing; from here on the
        // posted job holds both references.
        auto* reply = std::exchange(reply_, nullptr);
        auto* context = std::exchange(context_, nullptr);
        if (!reply)
            return;
        // The job copies the label and the name instead of capturing this, which may be gone
        // before it runs: the destructor itself delivers this way.
        host_.post_main([reply, context, answer = std::move(answer), label = label_, name = name_] {
            // The first character tells success from failure and the JSON follows: a successful
            // null goes out as "1null".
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
    // NaN or a negative length fails the test below and counts as 0.
    const double units = length ? jsc_value_to_double(length.get()) : 0;
    return units > 0 ? static_cast<std::size_t>(units) : 0;
}

// A string's every byte in UTF-8 (a NUL included).
std::string string_bytes(JSCValue* text) {
    // Read with a size, since a C string would stop at the first NUL: "a", NUL, "b" gives three
    // bytes here.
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
    // UTF-16 units are compared with a byte limit. A unit takes at least one byte in UTF-8, so a
    // name cut to one unit over the limit is still seen as too long: with a limit of 10, a name of
    // 5000 letters is cut to 11.
    if (string_length(name.get()) > max_command_name)
        name.reset(jsc_value_object_invoke_method(name.get(), "slice", G_TYPE_INT, 0, G_TYPE_INT,
                                                  static_cast<int>(max_command_name + 1),
                                                  G_TYPE_NONE));
    // Checked again, because slice is looked up on the page's value and may give back something
    // other than a string.
    return name && jsc_value_is_string(name.get()) ? string_bytes(name.get()) : std::string();
}

// A page's message object as the shell reads it: lengths straight from the page's values, and
// texts taken out only when asked for, kept until the message goes.
class JscPageMessage final : public PageMessage {
public:
    // Borrows the message, which has to outlive this object, as it does in page_call.
    explicit JscPageMessage(JSCValue* message) : message_(message) {}
    ~JscPageMessage() override {
        for (auto* bytes : taken_)
            if (bytes)
                g_bytes_unref(bytes);
    }
    JscPageMessage(const JscPageMessage&) = delete;
    JscPageMessage& operator=(const JscPageMessage&) = delete;

    // Counts UTF-16 units, not bytes, so text() may return a longer view: "é" is 1 here and 2
    // there. No value means that the part is missing or is not a string.
    std::optional<std::size_t> length(PagePart part) const override {
        auto text = string_property(message_, key(part));
        return text ? std::optional<std::size_t>(string_length(text.get())) : std::nullopt;
    }
    // The view points into the bytes kept in taken_ and holds until this object is destroyed;
    // asking again returns the same bytes.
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
        // The data may be null for an empty text; a view on "" keeps an empty part distinct from a
        // missing one.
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
    // One slot per PagePart, indexed by its value; null until that text is first asked for.
    std::array<GBytes*, 3> taken_{};
};

}  // namespace

// Jobs posted to the main loop, one idle source each. The sources share the queue, not the
// host: a source dispatched after the host is gone (a later loop in the same process) finds it
// empty.
struct MainJobs {
    // Guards jobs and open. It is not held while a job runs, since a job may post another.
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool open = true;  // false once the host is gone: timed jobs then no longer run
};

namespace {

// What a job throws is told on stderr, not thrown into GLib's loop.
void run_main_job(const std::function<void()>& job) {
    // The callers are C callbacks, and an exception must not unwind through GLib's frames.
    try {
        job();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main-loop job failed: %s\n", e.what());
    }
}

}  // namespace

// A job that waits for its time in a timeout source of its own.
struct TimedJob {
    // Keeps the queue alive past the host, so that the source can still read open when its time
    // comes.
    std::shared_ptr<MainJobs> queue;
    std::function<void()> job;
};

// Holds the host's state and answers the windows' callbacks. Members are destroyed in reverse
// order, so windows goes before the web_context that its views were created with.
struct GtkHost::Impl final : GtkWindows::Owner {
    GtkHost& host;
    std::shared_ptr<MainJobs> main_jobs = std::make_shared<MainJobs>();
    // The thread that builds the host counts as the main thread from then on.
    std::thread::id main_thread = std::this_thread::get_id();
    GObjectPtr<WebKitWebContext> web_context;
    GtkWindows windows{*this};

    explicit Impl(GtkHost& owner) : host(owner) {}

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

    // Runs `f` on the main thread and waits for its result (at once when already there).
    template <class F>
    auto on_main_wait(F f) -> std::invoke_result_t<F&> {
        // Posting and waiting here would block the very loop that has to run the job.
        if (on_main_thread())
            return f();
        using R = std::invoke_result_t<F&>;
        // A std::function must be copyable and a promise can only be moved, hence the shared
        // pointer.
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        // Capturing f by reference holds because this frame waits in get() until the job has run.
        // What f throws is passed to the waiting thread instead of ending on stderr in
        // run_main_job.
        host.post_main([promise, &f] {
            try {
                promise->set_value(f());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }

    GtkWindow* parent() const { return windows.main_window(); }

    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const auto& config = host.core().context().config;
        AssetResponse response;
        // A request for another origin, or one made when there are no assets, is still finished,
        // with a 404.
        if (origin_of(uri ? uri : "") == config.app_origin && host.core().context().assets) {
            const char* path = webkit_uri_scheme_request_get_path(request);
            response = serve_asset(*host.core().context().assets, path ? path : "", config);
        } else {
            response.status = 404;
            response.content_type = "text/plain";
        }
        // Taken before the move, which leaves the body's size unspecified.
        const auto size = static_cast<gint64>(response.body.size());
        // The text moves to the heap and the GBytes points straight into it, so a file is not
        // copied again; the free function deletes the string when the last reference to the bytes
        // goes.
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
        // Keeps what precedes the semicolon: "text/html; charset=utf-8" gives "text/html". Without
        // one, find returns npos and the whole text is kept.
        const auto mime = response.content_type.substr(0, response.content_type.find(';'));
        webkit_uri_scheme_response_set_content_type(reply.get(), mime.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, reply.get());
    }

    // Both branches end in handle_page_message, with an empty name and no texts when the page sent
    // something that is not an object. The Reply keeps pending alive until the core answers;
    // dropping it unanswered fails the call.
    void page_call(const std::string& label, const std::string& origin, JSCValue* value,
                   WebKitScriptMessageReply* reply) override {
        const bool object = jsc_value_is_object(value);
        auto name = object ? command_name(value) : std::string();
        // The name is read here, before it is moved into the core's call below.
        auto pending = std::make_shared<PendingReply>(host, reply, jsc_value_get_context(value),
                                                      label, echoed_command_name(name));
        Reply answer([pending](Answer a) { pending->deliver(std::move(a)); });
        // Only the top frame's own page script knows the key: a call without it comes from a
        // frame or a foreign script, and is judged as a foreign page's.
        const auto key = object ? string_property(value, "key") : nullptr;
        // Lengths are compared first, so a key of the wrong length is turned down without copying
        // its text.
        const bool keyed = key && string_length(key.get()) == page_key().size() &&
                           string_bytes(key.get()) == page_key();
        if (object) {
            // The message and the views taken from it end with this block, so text needed for
            // longer has to be copied.
            JscPageMessage message(value);
            host.core().handle_page_message(label, keyed ? origin : std::string(), std::move(name),
                                            std::move(answer), message);
        } else {
            PageTexts message(std::nullopt);
            host.core().handle_page_message(label, std::string(), std::move(name),
                                            std::move(answer), message);
        }
    }

    void open_outside(const std::string& url) override { static_cast<void>(host.open_url(url)); }

    void post_main(std::function<void()> f) override { host.post_main(std::move(f)); }

    // Makes gtk_main return, and run with it.
    void windows_gone() override { gtk_main_quit(); }
};

GtkHost::GtkHost() : impl_(std::make_unique<Impl>(*this)) {
    // GTK has to be up before the web context and the windows are made.
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error(display_advice());
    impl_->web_context.reset(webkit_web_context_new());
    auto* security = webkit_web_context_get_security_manager(impl_->web_context.get());
    const std::string scheme(app_scheme);
    // Secure keeps mixed-content checks from blocking the scheme; CORS-enabled lets cross-origin
    // requests be sent to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    refuse_downloads(impl_->web_context.get());
    // The handler gets a bare Impl pointer, which holds because Impl owns the context and sits on
    // the heap, where its address does not change.
    webkit_web_context_register_uri_scheme(
        impl_->web_context.get(), scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            auto* impl = static_cast<Impl*>(data);
            try {
                impl->serve(request);
            } catch (const std::exception& e) {
                // An exception must not cross WebKit's C code; it becomes the request's error, so
                // the load fails instead of staying open.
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
        // A dropped job may hold the last Reply to a page's call, whose destruction posts again
        // and takes this same mutex: destroying it under the lock would deadlock.
        std::lock_guard lock(impl_->main_jobs->mutex);
        dropped.swap(impl_->main_jobs->jobs);
        // Timed jobs are not in the queue, so this flag is what stops them.
        impl_->main_jobs->open = false;
    }
}

// The app starts from inside the loop, so that a start which ends with no window left has a
// gtk_main to quit. This idle source has a lower priority than those of post_main: jobs posted
// before run go first.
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

// The job enters the queue before its source is added, so the source cannot run too early and miss
// it. A source takes the oldest job, not necessarily the one it was added for, which keeps jobs in
// posting order.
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
                // Moved out so that the job runs, and is destroyed, with the mutex free.
                job = std::move(queue.jobs.front());
                queue.jobs.pop_front();
            }
            run_main_job(job);
            return G_SOURCE_REMOVE;
        },
        std::make_unique<std::shared_ptr<MainJobs>>(impl_->main_jobs).release(),
        [](gpointer data) {
            std::unique_ptr<std::shared_ptr<MainJobs>>(
                static_cast<std::shared_ptr<MainJobs>*>(data));
        });
}

void GtkHost::post_main_after(std::chrono::milliseconds delay, std::function<void()> f) {
    // A delay below zero is raised to 0: cast to guint, -1 would become 4294967295 ms, nearly 50
    // days.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT,
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count())),
        [](gpointer data) -> gboolean {
            auto& timed = *static_cast<TimedJob*>(data);
            {
                std::lock_guard lock(timed.queue->mutex);
                if (!timed.queue->open)
                    return G_SOURCE_REMOVE;
            }
            run_main_job(timed.job);
            return G_SOURCE_REMOVE;
        },
        new TimedJob{impl_->main_jobs, std::move(f)},
        [](gpointer data) { delete static_cast<TimedJob*>(data); });
}

// The batch is encoded once and shared by the app's views. The keys "origin" and "batch" become
// the names under which the script sees its arguments. The calls are given no callback, so
// delivery does not wait for the pages.
void GtkHost::deliver(std::span<const EmittedEvent> batch) {
    BRIVOL_MAIN_THREAD_ONLY();
    const auto& app_origin = core().context().config.app_origin;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "origin",
                                g_variant_new_string((app_origin + "/").c_str()));
    g_variant_dict_insert_value(&arguments, "batch",
                                g_variant_new_string(delivery_batch(batch).c_str()));
    // Owned here, not floating: every view's call takes its own reference.
    GVariant* shared = g_variant_ref_sink(g_variant_dict_end(&arguments));
    impl_->windows.for_each_app_view(app_origin, [shared](WebKitWebView* view) {
        webkit_web_view_call_async_javascript_function(view, delivery_function().c_str(), -1,
                                                       shared, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr);
    });
    g_variant_unref(shared);
}

// The window methods from here on hand over to windows directly instead of posting, so the caller
// has to be on the main thread already.
bool GtkHost::has_window(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.has(label);
}

// The new window is given the shared web context, and with it the app's scheme and the refusal of
// downloads.
Result<void> GtkHost::create_window(const WindowSpec& settings) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.create(settings, impl_->web_context.get(),
                                 core().context().config.app_origin);
}

Result<void> GtkHost::create_sign_in_window(const SignInWindowSpec& spec) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.create_sign_in(spec);
}

void GtkHost::read_cookies(std::string_view label, std::string url, CookiesHandler done) {
    BRIVOL_MAIN_THREAD_ONLY();
    impl_->windows.read_cookies(label, std::move(url), std::move(done));
}

Result<void> GtkHost::unminimize(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.unminimize(label);
}

Result<void> GtkHost::show(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.show(label);
}

Result<void> GtkHost::set_focus(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.set_focus(label);
}

Result<void> GtkHost::close(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.close(label);
}

Result<void> GtkHost::destroy(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.destroy(label);
}

Result<PhysicalPosition> GtkHost::outer_position(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.outer_position(label);
}

Result<PhysicalSize> GtkHost::inner_size(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.inner_size(label);
}

Result<double> GtkHost::scale_factor(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.scale_factor(label);
}

Result<bool> GtkHost::is_minimized(std::string_view label) const {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.is_minimized(label);
}

Result<void> GtkHost::set_opacity(std::string_view label, std::uint8_t alpha) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.set_opacity(label, alpha);
}

Result<std::vector<Monitor>> GtkHost::monitors() const {
    BRIVOL_MAIN_THREAD_ONLY();
    return display_monitors();
}

Result<void> GtkHost::on_window_event(std::string_view label, WindowEventHandler handler) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.on_window_event(label, std::move(handler));
}

Result<void> GtkHost::start_dragging(std::string_view label) {
    BRIVOL_MAIN_THREAD_ONLY();
    return impl_->windows.start_dragging(label);
}

// Another thread may call this and then waits for the user's answer, which is why capturing dialog
// by reference holds. The chooser keeps the main loop turning, so posted jobs go on running while
// it is open.
Result<std::optional<std::filesystem::path>> GtkHost::save_file_dialog(const SaveDialog& dialog) {
    return impl_->on_main_wait([&] { return run_save_dialog(impl_->parent(), dialog); });
}

Result<std::vector<std::filesystem::path>> GtkHost::open_file_dialog(const OpenDialog& dialog) {
    return impl_->on_main_wait([&] { return run_open_dialog(impl_->parent(), dialog); });
}

// The address is checked on the calling thread first; a refused one does not reach show_uri.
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

// The path is turned into a URI before posting, so a path that has none is still reported to the
// caller. For /tmp/out/a.pdf the folder passed along is /tmp/out.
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
