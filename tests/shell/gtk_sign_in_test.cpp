// The GTK shell's sign-in window on an Xvfb display of the test program's own: the remote pages
// come from a loopback https server (a certificate made for the test, accepted by the test for
// the window's own session), and report what they reached by asking it for "/report?...".

#include "shell/core.hpp"
#include "shell/gtk_host.hpp"
#include "support/fake_service.hpp"
#include "support/http_fake.hpp"
#include "support/window_support.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace brivol;
using namespace std::chrono_literals;
using brivol::testing_support::FakeHttpServer;
using brivol::testing_support::MemoryAssets;
using brivol::testing_support::TestCertificate;
namespace beast = boost::beast;
namespace http = beast::http;

// Drives the shell's sign-in window through scripted steps and checks which pages, cookies and
// pop-ups it lets through. HttpsPages serves the remote pages from a thread of its own and records
// each request, while SignInRun runs the shell's loop on the test's thread and polls the steps
// from a timer. Pages report by fetching a target that the steps wait for and the checks after the
// run compare. The steps share the test's locals by reference, so these are declared before the
// run and read once it has ended. The display is a function-local static: the first call starts
// it, and later tests use the same one until the program exits.
const std::string& display_name() {
    static brivol::testing_support::XvfbDisplay display;
    return display.name();
}

// Fixed pages over TLS on 127.0.0.1, each connection one request; records the targets asked.
class HttpsPages {
public:
    // What one path answers with. Each entry of cookies becomes a Set-Cookie header of its own,
    // attributes included, as in "sessionid=abc; Secure; Path=/".
    struct Page {
        std::string body;
        std::vector<std::string> cookies;  // Set-Cookie values
    };

    // Port 0 lets the system pick a free port, which base() reads back from the acceptor.
    explicit HttpsPages(const TestCertificate& certificate)
        : tls_(asio::ssl::context::tls_server),
          acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        tls_.use_certificate_chain(asio::buffer(certificate.cert_pem));
        tls_.use_private_key(asio::buffer(certificate.key_pem), asio::ssl::context::pem);
        // The first accept is queued before the thread starts: with no work pending, run() would
        // return at once and the server would answer nothing.
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    // Stopping first makes run() return even with connections still open; join() then waits for
    // the handler in progress, so no handler runs while the members are being destroyed.
    ~HttpsPages() {
        io_.stop();
        thread_.join();
    }

    std::string base() const {
        return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }
    // Adds the page or replaces the one already at this path. The lock is needed because the
    // server thread looks pages up while it answers.
    void set(const std::string& path, Page page) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(page);
    }
    // Returns a copy taken under the lock, so the caller can walk it while the server thread goes
    // on adding targets.
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    // Gives the first match in order of arrival, query included, or nothing when no request
    // matched yet. A page loaded twice therefore still yields its first report.
    std::optional<std::string> target_starting(std::string_view prefix) const {
        for (const auto& target : targets())
            if (target.starts_with(prefix))
                return target;
        return std::nullopt;
    }

private:
    // One request and its answer, as a chain of asynchronous steps: handshake, read, write,
    // shutdown. Each handler holds a shared pointer to the connection, which keeps it alive
    // between steps; after an error in the handshake or the read no further step is queued, so the
    // last pointer goes and the socket closes.
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(asio::ip::tcp::socket socket, HttpsPages& owner)
            : stream(std::move(socket), owner.tls_), pages(owner) {}
        void start() {
            stream.async_handshake(asio::ssl::stream_base::server,
                                   [self = shared_from_this()](beast::error_code ec) {
                                       if (!ec)
                                           self->read();
                                   });
        }
        void read() {
            http::async_read(stream, buffer, request,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (!ec)
                                     self->respond();
                             });
        }
        void respond() {
            response.version(11);
            // Tells the browser that the connection ends after this answer, since no second read
            // follows.
            response.keep_alive(false);
            // Not found is the default, replaced below when the path has a page. Targets such as
            // "/report" have none: the page's fetch still completes, and the target is recorded
            // all the same.
            response.result(http::status::not_found);
            response.set(http::field::content_type, "text/html; charset=utf-8");
            {
                // One lock covers both the record of the target and the copy of the page, as the
                // test's thread may use either at the same time. It is released before the write
                // starts.
                std::lock_guard lock(pages.mutex_);
                const std::string target(request.target());
                pages.targets_.push_back(target);
                // Pages are looked up without their query: "/popup?click=1&n=0" finds "/popup".
                // Without a "?", find() gives npos and substr() keeps the whole target.
                const auto path = target.substr(0, target.find('?'));
                if (auto it = pages.pages_.find(path); it != pages.pages_.end()) {
                    response.result(http::status::ok);
                    response.body() = it->second.body;
                    // insert() adds a header next to those of the same name, where set() would
                    // replace them and leave only the last cookie.
                    for (const auto& cookie : it->second.cookies)
                        response.insert(http::field::set_cookie, cookie);
                }
            }
            // Sets the content length from the body, so it has to come after the body is filled
            // in.
            response.prepare_payload();
            http::async_write(stream, response,
                              [self = shared_from_this()](beast::error_code, std::size_t) {
                                  // The TLS shutdown follows whether or not the write succeeded,
                                  // and its own result is ignored; the captured pointer keeps the
                                  // stream alive until it ends.
                                  self->stream.async_shutdown([self](beast::error_code) {});
                              });
        }
        beast::ssl_stream<asio::ip::tcp::socket> stream;
        HttpsPages& pages;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::response<http::string_body> response;
    };

    // Accepts one connection and then queues itself again, so the server takes any number of them
    // in turn. An error ends the chain.
    void accept() {
        acceptor_.async_accept([this](beast::error_code ec, asio::ip::tcp::socket socket) {
            if (ec)
                return;
            std::make_shared<Connection>(std::move(socket), *this)->start();
            accept();
        });
    }

    // Declared before the acceptor, which is built on it, and so destroyed after it.
    asio::io_context io_;
    asio::ssl::context tls_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    // Guards pages_ and targets_, which the server thread and the test's thread both use. It is
    // mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::vector<std::string> targets_;
};

// Returns null when no window has the title, and the last match in GTK's list when several do.
// Pop-ups carry the sign-in window's title too, so this finds the sign-in window for certain only
// while none is open.
GtkWindow* window_titled(std::string_view title) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
        const char* text = gtk_window_get_title(GTK_WINDOW(it->data));
        if (text && title == text)
            found = GTK_WINDOW(it->data);
    }
    // Frees the list alone: the windows in it belong to GTK.
    g_list_free(windows);
    return found;
}

// Every toplevel window titled `title`.
std::vector<GtkWindow*> windows_titled(std::string_view title) {
    std::vector<GtkWindow*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
        const char* text = gtk_window_get_title(GTK_WINDOW(it->data));
        if (text && title == text)
            found.push_back(GTK_WINDOW(it->data));
    }
    g_list_free(windows);
    return found;
}

// Relies on the web view being the window's direct and only child. A null window gives a null
// view, so the result of window_titled() can be passed straight in.
WebKitWebView* view_of(GtkWindow* window) {
    return window ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))) : nullptr;
}

// The test's certificate is self-signed: the view's own session is told to accept it for
// 127.0.0.1, and its first page is loaded again.
void trust_certificate(WebKitWebView* view, const TestCertificate& certificate,
                       const std::string& url) {
    GError* error = nullptr;
    // The length of -1 means that the text ends at its null character.
    GTlsCertificate* tls = g_tls_certificate_new_from_pem(certificate.cert_pem.c_str(), -1, &error);
    // A fatal assertion returns from this function only; the step that called it carries on.
    ASSERT_NE(tls, nullptr) << (error ? error->message : "");
    // The exception is made on this view's own web context, so it has to be made again for each
    // new sign-in window.
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), tls,
                                                      "127.0.0.1");
    g_object_unref(tls);
    webkit_web_view_load_uri(view, url.c_str());
}

// Whether `site` got a request for a target starting with `target`. Under load a new view now
// and then drops its first loads and sits idle with no address: asked again, it loads `url`.
bool reached(WebKitWebView* view, const HttpsPages& site, std::string_view target,
             const std::string& url) {
    if (site.target_starting(target))
        return true;
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // Only a view that is idle and has no address is asked again. This runs on every retry, so
    // reloading a view that is still loading would restart the page every 10 ms.
    if (view && !webkit_web_view_is_loading(view) && (!uri || !*uri))
        webkit_web_view_load_uri(view, url.c_str());
    return false;
}

// Whether the view is back on `url`, done loading.
bool stays_on(WebKitWebView* view, const std::string& url) {
    // The address is compared as a whole, so url must be written just as WebKit reports it. The
    // view must not be null.
    const char* uri = webkit_web_view_get_uri(view);
    return uri && uri == url && !webkit_web_view_is_loading(view);
}

// A step that opens the sign-in window on `url` of hosts 127.0.0.1, the test's certificate
// trusted for it; `view` is its view. `unasked_windows` lets the page's requests for windows
// made without a click reach the program's rule, which the browser would otherwise stop first.
std::function<bool()> open_sign_in(brivol::WindowHost& host, const TestCertificate& certificate,
                                   std::string url, WebKitWebView*& view,
                                   bool unasked_windows = false) {
    // host, certificate and view are held by reference and have to outlive the run; view is filled
    // in only when the step runs, so later steps must read the variable and not a copy made
    // earlier. The address is the step's own.
    return [&host, &certificate, url = std::move(url), &view, unasked_windows] {
        EXPECT_TRUE(host.create_sign_in_window(
            {"tiktok-login", url, "Connexion", 500, 780, {"127.0.0.1"}}));
        view = view_of(window_titled("Connexion"));
        EXPECT_NE(view, nullptr);
        // Answering true without a view keeps the step from being retried, which would ask for the
        // same window again. The following steps then wait in vain until the deadline, and the run
        // fails.
        if (!view)
            return true;
        // Set before the page is loaded below, since its script may ask for windows as soon as it
        // runs.
        webkit_settings_set_javascript_can_open_windows_automatically(
            webkit_web_view_get_settings(view), unasked_windows);
        trust_certificate(view, certificate, url);
        return true;
    };
}

// A click of the main button in the view, delivered as GTK delivers the user's: the page's
// handler runs on a user gesture.
void click(WebKitWebView* view) {
    auto* widget = GTK_WIDGET(view);
    // The widget must be realized by now, as it has no GdkWindow before that.
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (const auto type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event owns a reference to its window, which gdk_event_free() gives back; without the
        // extra reference here, the widget's own would be dropped.
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.time = GDK_CURRENT_TIME;
        // The point (40, 40) lies on the page's button, which the test pages that are clicked
        // stretch over the whole view.
        event->button.x = 40;
        event->button.y = 40;
        event->button.button = 1;
        gdk_event_set_device(event, pointer);
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
}

// The shown pop-ups of the sign-in window titled `title`: every other shown window of that title.
std::vector<WebKitWebView*> shown_popups(std::string_view title, WebKitWebView* sign_in) {
    std::vector<WebKitWebView*> views;
    // The sign-in window is told apart by its view, as the title is the same. Hidden windows are
    // left out, so a pop-up counts only once it is on screen.
    for (auto* window : windows_titled(title))
        if (view_of(window) != sign_in && gtk_widget_get_visible(GTK_WIDGET(window)))
            views.push_back(view_of(window));
    return views;
}

// The shell on the GTK host; runs its loop through a list of steps, each retried every 10 ms
// until it answers true, for a minute at most.
class SignInRun {
public:
    SignInRun() {
        // The environment is set before the host is built, because GTK reads DISPLAY when it opens
        // its display. The last argument replaces any value already there.
        setenv("DISPLAY", display_name().c_str(), 1);
        // Keeps GTK from connecting to the accessibility bus, which the test has no use for.
        setenv("NO_AT_BRIDGE", "1", 1);
        // Turns off WebKit's DMA-BUF renderer, which relies on graphics support that a virtual
        // display may lack.
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        auto assets = std::make_shared<MemoryAssets>();
        assets->files = {{"/index.html", "<!doctype html><title>Brivol</title>"}};
        shell_ = std::make_unique<brivol::Shell>(brivol::build_app_context(assets),
                                                 std::make_unique<brivol::GtkHost>());
    }

    brivol::Shell& shell() { return *shell_; }
    brivol::WindowHost& host() { return shell_->host(); }

    // True when every step held in time.
    bool run(std::vector<std::function<bool()>> steps) {
        steps_ = std::move(steps);
        // The minute covers the whole run, the start of the shell included, and not each step.
        deadline_ = std::chrono::steady_clock::now() + 60s;
        // The timer is added from the setup callback, so the steps run inside the shell's loop, on
        // the thread that GTK calls must come from.
        shell_->set_setup([this](brivol::Shell&) -> brivol::Result<void> {
            g_timeout_add(10, &SignInRun::tick, this);
            return {};
        });
        shell_->run();
        // After a timeout next_ still points at the step that did not hold. It is not reset, so a
        // SignInRun serves for one run.
        return next_ == steps_.size();
    }

private:
    // Static, because g_timeout_add() takes a plain function and passes the object as data. Steps
    // that hold run one after another in the same tick, and the first that answers false ends it.
    // A step that has answered true is not called again, so one that acts, such as a click, must
    // answer true at once.
    static gboolean tick(gpointer data) {
        auto* self = static_cast<SignInRun*>(data);
        while (self->next_ < self->steps_.size() && self->steps_[self->next_]()) ++self->next_;
        if (self->next_ < self->steps_.size() && std::chrono::steady_clock::now() < self->deadline_)
            return G_SOURCE_CONTINUE;
        // Reached when the steps are done or time is up: the remaining windows are destroyed, the
        // sign-in window before the main one. The check is needed because a test may have closed
        // the sign-in window itself.
        for (const char* label : {"tiktok-login", "main"})
            if (self->host().has_window(label))
                static_cast<void>(self->host().destroy(label));
        return G_SOURCE_REMOVE;
    }

    std::unique_ptr<brivol::Shell> shell_;
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

// A cookie read whose answer the steps wait for.
struct CookieAnswer {
    // Needed beside the cookies, since an answer with no cookies looks the same as the starting
    // value.
    bool done = false;
    brivol::Result<std::vector<brivol::Cookie>> cookies = std::vector<brivol::Cookie>{};
};

std::function<bool()> read_cookies_into(brivol::WindowHost& host, std::string url,
                                        CookieAnswer& answer) {
    // The step only starts the read and answers true; the next step has to wait for done. The
    // answer is held by reference, so it must live until the callback has run.
    return [&host, url = std::move(url), &answer] {
        host.read_cookies("tiktok-login", url, [&answer](auto cookies) {
            answer.cookies = std::move(cookies);
            answer.done = true;
        });
        return true;
    };
}

TEST(GtkSignInWindow, KeepsToHttpsPagesOfItsHostsWithoutTheProgramsBridgeOrFiles) {
    const auto certificate = brivol::testing_support::make_test_certificate("IP:127.0.0.1");
    HttpsPages site(certificate);
    FakeHttpServer plain;
    // This page exists so that an escape would succeed if the window allowed it; the test ends by
    // checking that the server saw no request.
    plain.set("/escape", {200, "<!doctype html><title>Escaped</title>"});
    // The page looks for the program's bridge and files, then reports.
    site.set("/login",
             {R"(<!doctype html><title>Connexion</title><script>
const bridge = !!(window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.brivol);
const shell = typeof window.__BRIVOL__;
fetch("/early");
fetch("brivol://localhost/index.html").then(() => "read", () => "refused").then((files) =>
  fetch("/report?bridge=" + bridge + "&shell=" + shell + "&files=" + files));
</script>)",
              {"sessionid=abc; Secure; Path=/", "tt-target-idc=useast2a; Secure; Path=/"}});
    SignInRun run;
    auto& host = run.host();
    const std::string login_url = site.base() + "/login";
    WebKitWebView* view = nullptr;
    CookieAnswer cookies;
    CookieAnswer main_cookies;
    const std::string escape_url = plain.base() + "/escape";
    const std::string app_url = run.shell().context().config.app_origin + "/index.html";
    // The view asked for `url` shows it at once as its address, until the policy refuses it.
    const auto refused = [&](const std::string& url) {
        return [&, url] {
            webkit_web_view_load_uri(view, url.c_str());
            // The address changes at once, which matters to the step after: stays_on() cannot pass
            // on the state from before the load, only once the refusal has brought the old address
            // back.
            EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), url);
            return true;
        };
    };
    const bool done = run.run({
        [&] { return host.has_window("main"); },
        [&] {
            // Neither plain http nor another host opens.
            EXPECT_FALSE(host.create_sign_in_window(
                {"tiktok-login", escape_url, "Connexion", 500, 780, {"127.0.0.1"}}));
            EXPECT_FALSE(host.create_sign_in_window(
                {"tiktok-login", login_url, "Connexion", 500, 780, {"example.com"}}));
            EXPECT_FALSE(host.has_window("tiktok-login"));
            return true;
        },
        open_sign_in(host, certificate, login_url, view),
        [&] { return reached(view, site, "/report", login_url); },
        read_cookies_into(host, site.base() + "/", cookies),
        [&] { return cookies.done; },
        [&] {
            // The main window's session has none of the sign-in window's cookies.
            auto* context = webkit_web_view_get_context(view_of(window_titled("Brivol")));
            // Asks WebKit directly, for the same address as the sign-in read, because
            // read_cookies_into() is tied to the sign-in window's label.
            webkit_cookie_manager_get_cookies(
                webkit_web_context_get_cookie_manager(context), (site.base() + "/").c_str(),
                nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    GList* list = webkit_cookie_manager_get_cookies_finish(
                        WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                    auto* answer = static_cast<CookieAnswer*>(data);
                    std::vector<brivol::Cookie> found;
                    for (GList* it = list; it; it = it->next)
                        found.push_back(
                            {soup_cookie_get_name(static_cast<SoupCookie*>(it->data)), ""});
                    // The caller owns both the list and the cookies in it, so each is freed along
                    // with the list.
                    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                    answer->cookies = std::move(found);
                    answer->done = true;
                },
                &main_cookies);
            return true;
        },
        [&] { return main_cookies.done; },
        refused(escape_url),
        [&] { return stays_on(view, login_url); },
        refused(app_url),
        [&] { return stays_on(view, login_url); },
    });
    ASSERT_TRUE(done) << "the sign-in page never got through its steps";
    // The three parts show that the page found no message handler, that the shell's global was
    // undefined, and that the fetch from the program's own scheme was rejected.
    EXPECT_EQ(site.target_starting("/report"),
              "/report?bridge=false&shell=undefined&files=refused");
    ASSERT_TRUE(cookies.cookies);
    std::map<std::string, std::string> jar;
    // A map makes the comparison independent of the order in which the cookies come back.
    for (const auto& cookie : *cookies.cookies) jar[cookie.name] = cookie.value;
    EXPECT_EQ(jar, (std::map<std::string, std::string>{{"sessionid", "abc"},
                                                       {"tt-target-idc", "useast2a"}}));
    ASSERT_TRUE(main_cookies.cookies);
    EXPECT_EQ(main_cookies.cookies->size(), 0u);
    EXPECT_EQ(plain.seen().size(), 0u);
}

TEST(GtkSignInWindow, ANewWindowStartsWithoutTheCookiesOfTheLastOne) {
    const auto certificate = brivol::testing_support::make_test_certificate("IP:127.0.0.1");
    HttpsPages site(certificate);
    // Without a Path the cookie gets the directory of the page that set it, "/" for "/login", so
    // the read of base() + "/" finds it.
    site.set("/login", {"<!doctype html><title>Connexion</title>", {"sessionid=abc; Secure"}});
    // Sets no cookie, so anything the second read found would have come from the first window.
    site.set("/again", {"<!doctype html><title>Connexion</title>", {}});
    SignInRun run;
    auto& host = run.host();
    const std::vector<std::string> hosts{"127.0.0.1"};
    CookieAnswer first;
    CookieAnswer second;
    const auto open = [&](const std::string& path) {
        return [&, path] {
            // Waits for the previous window to be gone, as both use the same label; a false answer
            // here has changed nothing and can be repeated.
            if (host.has_window("tiktok-login"))
                return false;
            EXPECT_TRUE(host.create_sign_in_window(
                {"tiktok-login", site.base() + path, "Connexion", 500, 780, hosts}));
            trust_certificate(view_of(window_titled("Connexion")), certificate, site.base() + path);
            return true;
        };
    };
    const auto loaded = [&](const std::string& path) {
        return [&, path] {
            // Looked up on each try, since the view belongs to whichever of the two windows is
            // open at the time.
            auto* view = view_of(window_titled("Connexion"));
            return view && reached(view, site, path, site.base() + path) &&
                   !webkit_web_view_is_loading(view);
        };
    };
    const bool done = run.run({
        [&] { return host.has_window("main"); },
        open("/login"),
        loaded("/login"),
        read_cookies_into(host, site.base() + "/", first),
        [&] { return first.done; },
        [&] { return bool(host.close("tiktok-login")); },
        open("/again"),
        loaded("/again"),
        read_cookies_into(host, site.base() + "/", second),
        [&] { return second.done; },
    });
    ASSERT_TRUE(done) << "the sign-in windows never got through their steps";
    ASSERT_TRUE(first.cookies);
    EXPECT_EQ(first.cookies->size(), 1u);
    ASSERT_TRUE(second.cookies);
    EXPECT_EQ(second.cookies->size(), 0u);
}

// A provider's pop-up: opened by the sign-in page on one of the window's hosts when the user
// clicks, it shares the window's private session both ways, keeps to the same hosts and rule,
// closes itself, and goes with the window; a pop-up to another host, or one the page asks for
// without a click, is refused.
TEST(GtkSignInWindow, PopUpsOfItsHostsShareItsSession) {
    const auto certificate = brivol::testing_support::make_test_certificate("IP:127.0.0.1");
    HttpsPages site(certificate);
    FakeHttpServer plain;
    plain.set("/escape", {200, "<!doctype html><title>Escaped</title>"});
    const std::string other_host =
        "https://localhost:" + site.base().substr(site.base().rfind(':') + 1) + "/other";
    // Both window.open() calls at the top run while the page loads, with no click behind them. The
    // click handler counts: the first click opens "/popup", the second "/stay", so one click too
    // many would upset the order of the steps.
    site.set("/login", {R"(<!doctype html><title>Connexion</title>
<style>button { position: fixed; inset: 0; width: 100%; height: 100%; }</style>
<button id="go">Continuer</button><script>
const refused = window.open(")" +
                            other_host + R"(", "autre") === null;
const unasked = window.open("/popup", "sans-clic") === null;
let clicks = 0;
go.onclick = () => {
  if (++clicks === 1) {
    const opened = window.open("/popup", "fournisseur") !== null;
    fetch("/report-click?opened=" + opened);
  } else {
    window.open("/stay", "reste");
  }
};
fetch("/report-login?refused=" + refused + "&unasked=" + unasked);
</script>)",
                        {"sessionid=abc; Secure; Path=/"}});
    // Reports whether it sees the sign-in page's cookie and has an opener, and closes only after
    // that request is answered. Its own cookie is the one the sign-in window must show later.
    site.set("/popup", {R"(<!doctype html><title>Fournisseur</title><script>
fetch("/report-popup?session=" + document.cookie.includes("sessionid=abc") +
      "&opener=" + (window.opener !== null)).then(() => window.close());
</script>)",
                        {"provider=ok; Secure; Path=/"}});
    site.set("/stay", {"<!doctype html><title>Reste</title>", {}});
    SignInRun run;
    auto& host = run.host();
    const std::string login_url = site.base() + "/login";
    const std::string stay_url = site.base() + "/stay";
    const std::string escape_url = plain.base() + "/escape";
    CookieAnswer cookies;
    WebKitWebView* view = nullptr;
    WebKitWebView* stay = nullptr;
    const bool done = run.run({
        [&] { return host.has_window("main"); },
        open_sign_in(host, certificate, login_url, view, true),
        [&] { return reached(view, site, "/report-login", login_url); },
        [&] {
            // Clicks once and answers true; a retry would count as the second click and open the
            // other pop-up.
            click(view);
            return true;
        },
        [&] { return site.target_starting("/report-popup").has_value(); },
        // The provider's pop-up has closed itself; a second click opens the other, on its page.
        [&] { return windows_titled("Connexion").size() == 1; },
        [&] {
            click(view);
            return true;
        },
        [&] {
            // The pop-up is recognized by its address and only once it has finished loading, so
            // the steps after it start from a settled page.
            for (auto* popup : shown_popups("Connexion", view))
                if (stays_on(popup, stay_url))
                    stay = popup;
            return stay != nullptr;
        },
        [&] {
            // The pop-up is sent to plain http, which it must refuse as the sign-in window does;
            // the next step waits for it to be back on its page.
            webkit_web_view_load_uri(stay, escape_url.c_str());
            return true;
        },
        [&] { return stays_on(stay, stay_url); },
        read_cookies_into(host, site.base() + "/", cookies),
        [&] { return cookies.done; },
        [&] { return bool(host.close("tiktok-login")); },
        [&] { return windows_titled("Connexion").empty(); },
    });
    ASSERT_TRUE(done) << "the sign-in window and its pop-ups never got through their steps";
    EXPECT_EQ(site.target_starting("/report-login"), "/report-login?refused=true&unasked=true");
    EXPECT_EQ(site.target_starting("/report-click"), "/report-click?opened=true");
    EXPECT_EQ(site.target_starting("/report-popup"), "/report-popup?session=true&opener=true");
    // The pop-up to the other host was refused before any request for it reached the server.
    EXPECT_FALSE(site.target_starting("/other"));
    ASSERT_TRUE(cookies.cookies);
    std::map<std::string, std::string> jar;
    for (const auto& cookie : *cookies.cookies) jar[cookie.name] = cookie.value;
    // One cookie was set by the sign-in page and one by the pop-up, and a single read through the
    // sign-in window returns both.
    EXPECT_EQ(jar, (std::map<std::string, std::string>{{"provider", "ok"}, {"sessionid", "abc"}}));
    EXPECT_EQ(plain.seen().size(), 0u);
}

// One click opens one pop-up at most, however many the page asks for in it, and a few stay open
// at once; a blank pop-up is refused, whatever the page would write into it, and a pop-up that
// its opener turns blank closes.
TEST(GtkSignInWindow, PopUpsAreFewOneAClickAndNeverBlank) {
    const auto certificate = brivol::testing_support::make_test_certificate("IP:127.0.0.1");
    HttpsPages site(certificate);
    // Each of the first four clicks asks for two blank pop-ups and then 40 pages under names of
    // their own, so no call reuses an open window. In the report, "opened" covers the first four
    // requests: the two blanks, then pages 0 and 1. The fifth click sends the pop-ups kept so far
    // to about:blank.
    site.set("/login", {R"(<!doctype html><title>Connexion</title>
<style>button { position: fixed; inset: 0; width: 100%; height: 100%; }</style>
<button id="go">Continuer</button><script>
let clicks = 0;
const kept = [];
const written = (w) => {
  if (w === null) return 0;
  try { w.document.write("<title>Faux</title><h1>Faux</h1>"); } catch (e) {}
  return 1;
};
go.onclick = () => {
  if (++clicks === 5) {
    for (const w of kept) w.location = "about:blank";
    return;
  }
  const asked = [written(window.open("")), written(window.open("about:blank"))];
  for (let i = 0; i < 40; ++i) {
    const w = window.open("/popup?click=" + clicks + "&n=" + i, "p" + clicks + "-" + i);
    if (w !== null) kept.push(w);
    asked.push(w === null ? 0 : 1);
  }
  fetch("/report-click?n=" + clicks + "&opened=" + asked.slice(0, 4).join("") + "&all=" +
        asked.reduce((a, b) => a + b, 0));
};
fetch("/ready");
</script>)",
                        {}});
    site.set("/popup", {"<!doctype html><title>Fournisseur</title>", {}});
    SignInRun run;
    auto& host = run.host();
    const std::string login_url = site.base() + "/login";
    WebKitWebView* view = nullptr;
    // What each click leaves: its report, then the shown pop-ups, each on a page of the site
    // with nothing of what the opener wrote.
    const auto after_click = [&](int n, std::size_t shown) {
        return [&, n, shown] {
            // The report may arrive before the windows have changed, so the step waits for both.
            // Its prefix carries the click's number, which keeps an earlier click's report from
            // passing for this one.
            if (!site.target_starting("/report-click?n=" + std::to_string(n)))
                return false;
            const auto popups = shown_popups("Connexion", view);
            if (popups.size() != shown)
                return false;
            for (auto* popup : popups) {
                const char* uri = webkit_web_view_get_uri(popup);
                // Checked on each try in which the count fits, so a shown pop-up must have its
                // page's address from the start, even before the title is there.
                EXPECT_TRUE(uri && std::string_view(uri).starts_with(site.base() + "/popup?"))
                    << (uri ? uri : "no address");
                // The title is null or empty until the page has loaded, so that is a reason to try
                // again and not a failure.
                const char* title = webkit_web_view_get_title(popup);
                if (!title || std::string_view(title) != "Fournisseur")
                    return false;
            }
            return true;
        };
    };
    const auto click_once = [&] {
        click(view);
        return true;
    };
    const bool done = run.run({
        [&] { return host.has_window("main"); },
        open_sign_in(host, certificate, login_url, view),
        [&] { return reached(view, site, "/ready", login_url); },
        click_once,
        after_click(1, 1),
        click_once,
        after_click(2, 2),
        click_once,
        after_click(3, 3),
        click_once,
        after_click(4, 3),
        click_once,
        [&] { return windows_titled("Connexion").size() == 1; },
    });
    ASSERT_TRUE(done) << "the sign-in window and its pop-ups never got through their steps";
    // "0010" means that both blanks were refused, page 0 opened, and page 1 was refused because
    // the click had been used. The fourth click opens nothing, as three pop-ups are already open.
    const std::vector<std::string> reports = {
        "/report-click?n=1&opened=0010&all=1",
        "/report-click?n=2&opened=0010&all=1",
        "/report-click?n=3&opened=0010&all=1",
        "/report-click?n=4&opened=0000&all=0",
    };
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(site.target_starting("/report-click?n=" + std::to_string(n)), reports[n - 1]);
    std::size_t popup_pages = 0;
    // Each comparison adds 0 or 1. Of the 160 pages asked for in four clicks, three were
    // requested, so a refused pop-up did not load its page either.
    for (const auto& target : site.targets()) popup_pages += target.starts_with("/popup?");
    EXPECT_EQ(popup_pages, 3u);
}

}  // namespace
