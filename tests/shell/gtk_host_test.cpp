// Attack pages against the GTK shell (and the icon of its windows), on an Xvfb display of the
// test program's own: the shell runs in the test process with pages held in memory (served without
// the program's security policy, so that only the shell stands in the way) and a loopback HTTP
// server for the foreign pages, which report what they reached by asking that server for
// "/report?...".

#include "shell/gtk_host.hpp"
#include "coach.hpp"
#include "json/json.hpp"
#include "shell/builtins.hpp"
#include "shell/command_table.hpp"
#include "shell/gtk_support.hpp"
#include "shell/page_scripts.hpp"
#include "support/http_fake.hpp"
#include "support/window_support.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brivol::GObjectPtr;
using brivol::testing_support::FakeHttpServer;
using brivol::testing_support::MemoryAssets;

// One display for the whole test program: GTK opens its display once per process.
const std::string& display_name() {
    static brivol::testing_support::XvfbDisplay display;
    return display.name();
}

using Pages = std::map<std::string, std::string>;

// What pages reported through the program command "report", in order.
struct Reports {
    std::vector<std::pair<std::string, std::string>> list;
    const std::string* find(std::string_view name) const {
        for (const auto& [key, value] : list)
            if (key == name)
                return &value;
        return nullptr;
    }
};

struct AttackReport {
    std::string name;
    std::string value;
};
BRIVOL_RECORD(AttackReport, Strict, name, value)
BRIVOL_COMPILE(AttackReport)

brivol::Result<void> report(brivol::Invocation& invocation, const AttackReport& args) {
    auto reports = invocation.record<Reports>("reports");
    if (!reports)
        return reports.error();
    (*reports)->list.emplace_back(args.name, args.value);
    return {};
}

brivol::Result<std::uint64_t> body_size(brivol::Invocation& invocation) {
    return invocation.body() ? invocation.body()->bytes.size() : 0;
}

constexpr auto attack_commands = brivol::make_command_table({
    brivol::shell_command<&brivol::event_listen>("plugin:event|listen"),
    brivol::command<&brivol::coach_window_open>("coach_window_open"),
    brivol::command<&report>("report"),
    brivol::command<&body_size>("body_size", brivol::any_body),
    brivol::command<&body_size>("small_body", {1024, "Trop lourd."}),
});

// A toplevel window by its title, or nullptr.
GtkWindow* window_titled(std::string_view title) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
        auto* window = GTK_WINDOW(it->data);
        const char* text = gtk_window_get_title(window);
        if (text && title == text)
            found = window;
    }
    g_list_free(windows);
    return found;
}

WebKitWebView* view_of(GtkWindow* window) {
    return window ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))) : nullptr;
}

// The shell on the GTK host with the given pages, run until a condition holds.
class Attack {
public:
    explicit Attack(std::map<std::string, std::string> pages,
                    std::string start_page = "index.html") {
        setenv("DISPLAY", display_name().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        auto assets = std::make_shared<MemoryAssets>();
        assets->files = std::move(pages);
        auto context = brivol::build_app_context(assets);
        // The shell alone must hold: a policy that lets the attack pages do anything.
        context.config.csp = {{"default-src", "* 'unsafe-inline' data: blob:"}};
        context.config.csp_exempt = {};
        context.config.main_window.url = std::move(start_page);
        shell_ = std::make_unique<brivol::Shell>(std::move(context),
                                                 std::make_unique<brivol::GtkHost>());
        shell_->manage(reports_);
        shell_->set_commands(attack_commands);
    }

    brivol::Shell& shell() { return *shell_; }
    const Reports& reports() const { return *reports_; }

    // Runs the loop, `start` first once the program is set up, until `done` holds (checked on
    // the loop) or a minute passes; false on time out. The windows are gone afterwards.
    bool run_until(std::function<bool()> done, std::function<void()> start = {}) {
        done_ = std::move(done);
        start_ = std::move(start);
        deadline_ = std::chrono::steady_clock::now() + 60s;
        shell_->set_setup([this](brivol::Shell&) -> brivol::Result<void> {
            if (start_)
                start_();
            g_timeout_add(10, &Attack::tick, this);
            return {};
        });
        shell_->run();
        return met_;
    }

private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<Attack*>(data);
        self->met_ = self->done_();
        if (!self->met_ && std::chrono::steady_clock::now() < self->deadline_)
            return G_SOURCE_CONTINUE;
        for (const char* label : {"coach", "distant", "main"})
            if (self->shell_->host().has_window(label))
                static_cast<void>(self->shell_->host().destroy(label));
        return G_SOURCE_REMOVE;
    }

    std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
    std::unique_ptr<brivol::Shell> shell_;
    std::function<bool()> done_;
    std::function<void()> start_;
    std::chrono::steady_clock::time_point deadline_;
    bool met_ = false;
};

// The loopback requests whose target starts with `prefix`.
std::vector<std::string> requests(const FakeHttpServer& server, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& seen : server.seen())
        if (seen.target.starts_with(prefix))
            out.push_back(seen.target);
    return out;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opens a window "distant", titled "Distant", on `url`.
void open_distant(brivol::WindowHost& host, std::string url) {
    brivol::WindowSpec distant;
    distant.label = "distant";
    distant.title = "Distant";
    distant.url = std::move(url);
    EXPECT_TRUE(host.create_window(distant));
}

// Keeps the value a script ended with, as text, in the std::optional<std::string> at `data`.
template <JSCValue* (*finish)(WebKitWebView*, GAsyncResult*, GError**)>
void store_answer(GObject* source, GAsyncResult* result, gpointer data) {
    GObjectPtr<JSCValue> value(finish(WEBKIT_WEB_VIEW(source), result, nullptr));
    char* text = value ? jsc_value_to_string(value.get()) : nullptr;
    *static_cast<std::optional<std::string>*>(data) = text ? text : "?";
    g_free(text);
}

// Runs `script` in `view`, in the script world `world` (the page's own when null); `answer`
// receives its value as text once it has run.
void evaluate(WebKitWebView* view, const std::string& script, std::optional<std::string>& answer,
              const char* world = nullptr) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, world, nullptr, nullptr,
                                        store_answer<webkit_web_view_evaluate_javascript_finish>,
                                        &answer);
}

// Calls the delivery function with `batch` in `view`, as the host does;
// `answer` receives its value as text.
void deliver(WebKitWebView* view, const std::string& app_origin,
             std::span<const brivol::EmittedEvent> batch, std::optional<std::string>& answer) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "origin",
                                g_variant_new_string((app_origin + "/").c_str()));
    g_variant_dict_insert_value(&arguments, "batch",
                                g_variant_new_string(brivol::delivery_batch(batch).c_str()));
    webkit_web_view_call_async_javascript_function(
        view, brivol::delivery_function().c_str(), -1, g_variant_dict_end(&arguments), nullptr,
        nullptr, nullptr, store_answer<webkit_web_view_call_async_javascript_function_finish>,
        &answer);
}

TEST(GtkHostWindow, TheWindowCarriesTheProgramsIconAtTheDesktopsSizes) {
    Attack shell(Pages{{"/index.html", "<!doctype html><title>Accueil</title>"}});
    std::vector<std::string> sizes;
    ASSERT_TRUE(shell.run_until([&] {
        GtkWindow* main = window_titled("Brivol");
        if (!main)
            return false;
        GList* icons = gtk_window_get_icon_list(main);
        for (GList* it = icons; it; it = it->next) {
            auto* icon = GDK_PIXBUF(it->data);
            sizes.push_back(std::to_string(gdk_pixbuf_get_width(icon)) + "x" +
                            std::to_string(gdk_pixbuf_get_height(icon)));
        }
        g_list_free(icons);
        return true;
    }));
    EXPECT_EQ(sizes, (std::vector<std::string>{"32x32", "128x128", "256x256"}));
}

TEST(GtkHostAttack, AFrameInAnAppSvgCannotCallCommands) {
    // An SVG document of the app's origin, shown in an app page, holds a frame of another origin
    // (sandboxed: "null"; a loopback page is kept out by the navigation policy and by WebKit,
    // which loads no http frame into the app's secure scheme). The frame tells the app page what
    // its call got.
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="400">
<foreignObject width="600" height="400"><iframe xmlns="http://www.w3.org/1999/xhtml"
  sandbox="allow-scripts" width="500" height="300" srcdoc="&lt;script&gt;
window.webkit.messageHandlers.brivol.postMessage({ cmd: 'report', args: '{&quot;name&quot;:&quot;stolen&quot;,&quot;value&quot;:&quot;&quot;}' })
  .then((a) =&gt; top.postMessage('answer ' + a, '*'), (e) =&gt; top.postMessage('error ' + e, '*'));
&lt;/script&gt;"/></foreignObject></svg>)";
    const std::string page = R"(<!doctype html>
<script>
window.addEventListener("message", (event) => {
  window.__BRIVOL__.core.invoke("report", { name: "frame", value: String(event.data) });
});
</script>
<iframe src="/attack.svg" width="700" height="500"></iframe>)";
    Attack attack({{"/index.html", page}, {"/attack.svg", svg}});
    ASSERT_TRUE(attack.run_until([&] { return attack.reports().find("frame") != nullptr; }))
        << "the frame never reported";
    EXPECT_EQ(*attack.reports().find("frame"), "answer 0\"Command report not allowed by ACL\"");
    EXPECT_EQ(attack.reports().find("stolen"), nullptr);
}

TEST(GtkHostAttack, OversizedMessagesAreRefusedBeforeTheyAreCopied) {
    // A long name, arguments over the limit, a body over its command's limit, then a body over
    // the default limit that a command without a limit takes.
    const std::string page = R"(<!doctype html><script type="module">
const shell = window.__BRIVOL__;
const settle = (p) => p.then((ok) => JSON.stringify({ ok }), (error) => JSON.stringify({ error }));
const report = (name, value) => shell.core.invoke("report", { name, value });
await report("name", await settle(shell.core.invoke("x".repeat(4 * 1024 * 1024))));
await report("args", await settle(shell.core.invoke("report",
  { name: "big", value: "v".repeat(16 * 1024 * 1024) })));
await report("small", await settle(shell.core.invoke("small_body", new Uint8Array(4096))));
await report("large", await settle(shell.core.invoke("body_size",
  new Uint8Array(16 * 1024 * 1024 + 1))));
</script>)";
    Attack attack({{"/index.html", page}});
    ASSERT_TRUE(attack.run_until([&] { return attack.reports().find("large") != nullptr; }))
        << "the page never reported";
    const std::pair<std::string, std::string> expected[] = {
        {"name", R"({"error":"Command )" + std::string(256, 'x') + R"(... not found"})"},
        {"args", R"({"error":"Command report refused: message larger than 16 MiB"})"},
        {"small", R"({"error":"Trop lourd."})"},
        {"large", R"({"ok":16777217})"},
    };
    for (const auto& [name, answer] : expected) {
        SCOPED_TRACE(name);
        const auto* got = attack.reports().find(name);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, answer);
    }
    EXPECT_EQ(attack.reports().find("big"), nullptr);
}

TEST(GtkHostAttack, ASandboxedFrameCannotOpenTheCoachWindow) {
    // The frame's origin is "null"; it tells its parent what its call got.
    const std::string page = R"(<!doctype html>
<script>
window.addEventListener("message", (event) => {
  window.__BRIVOL__.core.invoke("report", { name: "frame", value: String(event.data) });
});
</script>
<iframe sandbox="allow-scripts" srcdoc="<script>
window.webkit.messageHandlers.brivol.postMessage({ cmd: 'coach_window_open', args: '{}' })
  .then((a) => parent.postMessage('answer ' + a, '*'), (e) => parent.postMessage('error ' + e, '*'));
</script>"></iframe>)";
    Attack attack(Pages{{"/index.html", page}});
    bool coach_opened = false;
    ASSERT_TRUE(attack.run_until([&] {
        coach_opened = coach_opened || attack.shell().host().has_window("coach");
        return attack.reports().find("frame") != nullptr;
    })) << "the frame never reported";
    EXPECT_EQ(*attack.reports().find("frame"),
              "answer 0\"Command coach_window_open not allowed by ACL\"");
    EXPECT_FALSE(coach_opened);
}

TEST(GtkHostAttack, EventsDoNotReachAForeignPage) {
    FakeHttpServer server;
    // The foreign page catches whatever is handed to it as events, and makes every address look
    // like the app's to the page's own string methods.
    server.set("/foreign.html", {200, R"(<!doctype html><title>Distant</title><script>
window.caught = 0;
String.prototype.startsWith = () => true;
window.__BRIVOL_DELIVER__ = () => { window.caught += 1; };
window.addEventListener("brivol-events", () => { window.caught += 1; }, { capture: true });
fetch("/ready");
</script>)"});
    const std::string page = R"(<!doctype html><script>
window.__BRIVOL__.event.listen("tick", () => {
  window.__BRIVOL__.core.invoke("report", { name: "heard", value: "" });
});
</script>)";
    Attack attack(Pages{{"/index.html", page}});
    auto& host = attack.shell().host();
    const auto& app_origin = attack.shell().context().config.app_origin;
    const std::vector<brivol::EmittedEvent> batch = {{"tick", "{}"}};
    std::optional<std::string> delivered;
    std::optional<std::string> caught;
    int asked = 0;
    const bool done = attack.run_until(
        [&] {
            attack.shell().emit("tick", "{}");
            if (!attack.reports().find("heard") || requests(server, "/ready").empty())
                return false;
            auto* foreign = view_of(window_titled("Distant"));
            if (asked == 0) {
                // A view between the app's page and a foreign one runs the delivery in whichever
                // page it holds at that moment: here, the foreign page itself.
                deliver(foreign, app_origin, batch, delivered);
                asked = 1;
            } else if (asked == 1 && delivered) {
                evaluate(foreign, "String(window.caught)", caught);
                asked = 2;
            }
            return caught.has_value();
        },
        [&] { open_distant(host, server.base() + "/foreign.html"); });
    ASSERT_TRUE(done) << "the pages never got ready";
    EXPECT_EQ(delivered, "false");
    EXPECT_EQ(caught, "0");
}

// Everything emitted in one main-loop iteration reaches the page in one evaluation, in order,
// even when the page has replaced the functions and the entry that a delivery could use.
TEST(GtkHost, ABatchReachesThePageInOneEvaluationInOrder) {
    const std::string page = R"(<!doctype html><script>
const heard = [];
let first_batch = 0;
const hear = (event) => {
  heard.push(event.event + "=" + event.payload);
  if (heard.length === 1) queueMicrotask(() => { first_batch = heard.length; });
  if (heard.length === 30) {
    setTimeout(() => window.__BRIVOL__.core.invoke("report",
        { name: "heard", value: first_batch + " " + heard.join(" ") }), 0);
  }
};
Promise.all([window.__BRIVOL__.event.listen("a", hear), window.__BRIVOL__.event.listen("b", hear)])
  .then(() => {
    String.prototype.startsWith = () => false;
    window.dispatchEvent = () => false;
    window.CustomEvent = function () { throw new Error("no events"); };
    JSON.parse = () => [];
    window.__BRIVOL_DELIVER__ = () => {};
    delete window.__BRIVOL_DELIVER__;
    window.__BRIVOL__.core.invoke("report", { name: "ready", value: "" });
  });
</script>)";
    Attack attack(Pages{{"/index.html", page}});
    std::string expected = "30";
    bool sent = false;
    ASSERT_TRUE(attack.run_until([&] {
        if (!sent && attack.reports().find("ready")) {
            for (int i = 0; i < 30; ++i) {
                const std::string event = i % 3 == 0 ? "b" : "a";
                attack.shell().emit(event, std::to_string(i));
                expected += " " + event + "=" + std::to_string(i);
            }
            sent = true;
        }
        return attack.reports().find("heard") != nullptr;
    })) << "the events never arrived";
    EXPECT_EQ(*attack.reports().find("heard"), expected);
}

TEST(GtkHostAttack, EventsWithInvalidUtf8AreDeliveredRepaired) {
    const std::string page = R"(<!doctype html><script>
window.__BRIVOL__.event.listen("tick", (event) => {
  window.__BRIVOL__.core.invoke("report", { name: "heard", value: String(event.payload) });
});
</script>)";
    Attack attack(Pages{{"/index.html", page}});
    ASSERT_TRUE(attack.run_until([&] {
        attack.shell().emit("tick", "\"caf\xe9 cr\xc3\xa8me\"");
        return attack.reports().find("heard") != nullptr;
    })) << "the event never arrived";
    EXPECT_EQ(*attack.reports().find("heard"), "\"caf\xef\xbf\xbd cr\xc3\xa8me\"");
}

// Addresses of the navigations the web views were asked to decide on, from an emission hook:
// it runs before the shell's own handler, which ends the emission.
class NavigationsAsked {
public:
    NavigationsAsked()
        : view_class_(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW)),  // its signals exist from then on
          signal_(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW)),
          hook_(g_signal_add_emission_hook(signal_, 0, &NavigationsAsked::seen, this, nullptr)) {}
    ~NavigationsAsked() {
        g_signal_remove_emission_hook(signal_, hook_);
        g_type_class_unref(view_class_);
    }
    NavigationsAsked(const NavigationsAsked&) = delete;
    NavigationsAsked& operator=(const NavigationsAsked&) = delete;

    bool contains(std::string_view uri) const {
        return std::find(uris_.begin(), uris_.end(), uri) != uris_.end();
    }

private:
    static gboolean seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        if (count < 3 || g_value_get_enum(&values[2]) == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return TRUE;
        auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
        auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        static_cast<NavigationsAsked*>(data)->uris_.emplace_back(uri ? uri : "");
        return TRUE;
    }

    gpointer view_class_;
    guint signal_;
    gulong hook_;
    std::vector<std::string> uris_;
};

TEST(GtkHostAttack, ARemotePageKeepsToItsOwnSiteAndHasNoBridge) {
    FakeHttpServer site;
    FakeHttpServer elsewhere;
    elsewhere.set("/elsewhere.html", {200, "<!doctype html><title>Ailleurs</title>"});
    const auto target = elsewhere.base() + "/elsewhere.html";
    site.set("/login.html", {200, R"(<!doctype html><title>Distant</title><script>
const handlers = window.webkit && window.webkit.messageHandlers;
fetch("/bridge?" + typeof (handlers && handlers.brivol) + "-" + typeof window.__BRIVOL__)
  .finally(() => { location.href = ")" +
                                      target + R"("; });
</script>)"});
    NavigationsAsked asked;
    Attack attack(Pages{{"/index.html", "<!doctype html>"}});
    auto& host = attack.shell().host();
    std::optional<std::string> location;
    bool looked = false;
    const bool done = attack.run_until(
        [&] {
            if (!asked.contains(target))
                return false;
            if (!looked) {
                // Refused or not, the navigation was decided before this tick.
                evaluate(view_of(window_titled("Distant")), "location.href", location);
                looked = true;
            }
            return location.has_value();
        },
        [&] { open_distant(host, site.base() + "/login.html"); });
    ASSERT_TRUE(done) << "the page never tried to leave";
    EXPECT_EQ(requests(site, "/bridge"), std::vector<std::string>{"/bridge?undefined-undefined"});
    EXPECT_EQ(location, site.base() + "/login.html");
    EXPECT_EQ(requests(elsewhere, "/"), std::vector<std::string>{});
}

TEST(GtkHostAttack, PermissionRequestsAreDenied) {
    const std::string page = R"(<!doctype html><script>
const report = (name, value) => window.__BRIVOL__.core.invoke("report", { name, value: String(value) });
report("media", typeof navigator.mediaDevices);
Notification.requestPermission().then((answer) => report("notifications", answer));
navigator.geolocation.getCurrentPosition(
  () => report("position", "given"), (error) => report("position", error.code));
</script>)";
    Attack attack(Pages{{"/index.html", page}});
    ASSERT_TRUE(attack.run_until([&] {
        return attack.reports().find("notifications") && attack.reports().find("position");
    })) << "the page never heard back";
    EXPECT_EQ(*attack.reports().find("media"), "undefined");
    EXPECT_EQ(*attack.reports().find("notifications"), "denied");
    EXPECT_EQ(*attack.reports().find("position"), "1");  // PERMISSION_DENIED
}

// What the test saw of the downloads the web context started.
struct Downloads {
    int started = 0;
    int finished = 0;
    std::vector<int> errors;
    std::vector<std::string> destinations;
};

TEST(GtkHostAttack, APageCannotDownloadIntoTheHomeFolder) {
    const std::string page = R"(<!doctype html>
<a id="save" href="/brivol-attaque.bin" download="brivol-attaque.bin">x</a>
<script>document.getElementById("save").click();</script>)";
    Attack attack({{"/index.html", page},
                   {"/brivol-attaque.bin", std::string("\x7f"
                                                       "ELF",
                                                       4)}});
    Downloads seen;
    const bool done = attack.run_until(
        [&] { return seen.finished > 0; },
        [&] {
            // Connected after the shell's own handler, so this one runs second.
            auto* context = webkit_web_view_get_context(view_of(window_titled("Brivol")));
            g_signal_connect(
                context, "download-started",
                G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                    auto* seen = static_cast<Downloads*>(data);
                    ++seen->started;
                    g_signal_connect(
                        download, "failed",
                        G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                            static_cast<Downloads*>(data)->errors.push_back(error->code);
                        }),
                        seen);
                    g_signal_connect(
                        download, "created-destination",
                        G_CALLBACK(+[](WebKitDownload*, const gchar* destination, gpointer data) {
                            static_cast<Downloads*>(data)->destinations.emplace_back(destination);
                        }),
                        seen);
                    g_signal_connect(download, "finished",
                                     G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                                         ++static_cast<Downloads*>(data)->finished;
                                     }),
                                     seen);
                }),
                &seen);
        });
    ASSERT_TRUE(done) << "the download never ended";
    EXPECT_EQ(seen.started, 1);
    EXPECT_EQ(seen.errors, std::vector<int>{WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER});
    EXPECT_EQ(seen.destinations, std::vector<std::string>{});
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(std::getenv("HOME")))
        if (entry.path().filename().string().starts_with("brivol-attaque"))
            written.push_back(entry.path().string());
    EXPECT_EQ(written, std::vector<std::string>{});
}

// A desktop entry that, as the default application of `type`, appends what it opens to `log`.
void install_opener(const fs::path& home, const std::string& name, const std::string& type,
                    const fs::path& log) {
    const auto script = home / (name + ".sh");
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    const auto applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / (name + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << script.string()
        << " %u\nMimeType=" << type << ";\n";
    std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list", std::ios::app)
        << "[Default Applications]\n"
        << type << "=" << name << ".desktop\n";
}

TEST(GtkHostAttack, RevealingAnItemUnderAFileNeverLaunchesTheFile) {
    const fs::path home = std::getenv("HOME");
    const auto work = home / "reveal";
    fs::create_directories(work / "dossier");
    std::ofstream(work / "notes.txt") << "bonjour\n";
    std::ofstream(work / "dossier" / "item.txt") << "bonjour\n";
    install_opener(home, "brivol-test-files", "text/plain", work / "files-opened");
    install_opener(home, "brivol-test-folders", "inode/directory", work / "folders-opened");
    // No file manager answers: the shell falls back on opening the folder.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);

    Attack attack(Pages{{"/index.html", "<!doctype html>"}});
    auto& host = attack.shell().host();
    ASSERT_TRUE(attack.run_until([&] { return fs::exists(work / "folders-opened"); },
                                 [&] {
                                     EXPECT_TRUE(host.reveal_item(work / "notes.txt" / "x"));
                                     EXPECT_TRUE(host.reveal_item(work / "dossier" / "item.txt"));
                                 }))
        << "the folder was never opened";
    EXPECT_FALSE(fs::exists(work / "files-opened")) << read_text(work / "files-opened");
    EXPECT_EQ(read_text(work / "folders-opened"), (work / "dossier").string() + "\n");
}

TEST(GtkHostAttack, OpeningTheCoachWindowLeavesItsFileUntouched) {
    const auto data = fs::path(std::getenv("XDG_DATA_HOME")) / "com.brivol.app";
    fs::create_directories(data);
    const auto file = data / "coach-window.json";
    const std::string invalid = "{pas du json";
    std::ofstream(file) << invalid;

    Attack attack(Pages{{"/index.html", "<!doctype html>"}});
    auto& shell = attack.shell();
    int configured = 0;
    std::atomic<bool> opened{false};
    GtkWindow* coach = nullptr;
    gint x = 0, y = 0;
    std::string before_move;
    auto moved_at = std::chrono::steady_clock::now();
    const bool done = attack.run_until(
        [&] {
            if (!coach && shell.host().has_window("coach")) {
                coach = window_titled("Coach Brivol");
                // Connected after the shell's own handler, so this one sees the event second.
                g_signal_connect(coach, "configure-event",
                                 G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                     ++*static_cast<int*>(data);
                                     return FALSE;
                                 }),
                                 &configured);
            }
            // Placed once shown: a window whose first placement came before the handler above
            // counts as placed when mapped.
            if (!coach || (configured == 0 && !gtk_widget_get_mapped(GTK_WIDGET(coach))) ||
                !webkit_web_view_get_uri(view_of(coach)))
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (before_move.empty())
                before_move = read_text(file);
            else if (const auto saved = brivol::parse_placement(read_text(file));
                     saved && saved->x == x && saved->y == y)
                return opened.load();
            else if (now - moved_at < 1s)
                return false;
            // Only a move after the shell saw the window placed is the user's: one that came
            // first is taken as that placement, so another follows it.
            gtk_window_get_position(coach, &x, &y);
            x += 40;
            y += 30;
            gtk_window_move(coach, x, y);
            moved_at = now;
            return false;
        },
        [&] {
            brivol::CommandCall call{"main", shell.context().config.app_origin, "coach_window_open",
                                     brivol::json::BufferedValue(brivol::json::Object{}),
                                     brivol::Reply([&](brivol::Answer a) { opened = a.ok; })};
            shell.handle_call(std::move(call));
        });
    ASSERT_TRUE(done) << "the coach window never saved a move (opened: " << opened
                      << "); file: " << read_text(file);
    EXPECT_EQ(before_move, invalid);
}

}  // namespace
