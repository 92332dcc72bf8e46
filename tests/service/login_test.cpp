#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "app/commands.hpp"
#include "service/account.hpp"
#include "service/login.hpp"
#include "service/protect.hpp"
#include "service/server_bridge.hpp"
#include "shell/command_table.hpp"
#include "shell/headless_host.hpp"
#include "support/http_fake.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

const std::string label(tiktok_login_label);
constexpr std::string_view not_signed_in = "Connecte-toi d'abord à ton compte Brivol.";
constexpr std::string_view cancelled = "Connexion annulée.";

// The login as the tests run it: TikTok's window addresses, a loopback account endpoint, waits
// scaled down.
LoginSite test_site;
TaskPace test_pace;

asio::awaitable<Result<TikTokLink>> paced_login(Invocation invocation,
                                                std::shared_ptr<TikTokAccount> account,
                                                std::shared_ptr<ServerBridge> bridge,
                                                std::shared_ptr<WatcherHandle> watcher) {
    return run_tiktok_login(std::move(invocation), std::move(account), std::move(bridge),
                            std::move(watcher), test_site, test_pace);
}

constexpr auto login_commands = make_command_table({
    command<&paced_login>("tiktok_login"),
});

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TikTokLogin : public ::testing::Test {
protected:
    explicit TikTokLogin(double scale = 0.01)
        : shell(AppContext{compiled_config(), nullptr}, dir.path),
          queue(make_work_queue<ClientMessage>()) {
        keys = std::make_shared<ProtectionKeys>(dir.path / "session-key", false);
        account = std::make_shared<TikTokAccount>(dir.path / "data" / "tiktok-session.json",
                                                  std::nullopt, keys);
        account->set_owner_key("ana@example.com");
        watcher = std::make_shared<WatcherHandle>(shell.runtime().executor());
        bridge = std::make_shared<ServerBridge>(
            ServerBridge{std::string(64, 'a'), ServiceSender{queue.first, connected}, watcher,
                         std::make_shared<const HttpClient>()});
        shell.manage(account);
        shell.manage(watcher);
        shell.manage(bridge);
        shell.set_commands(login_commands);
        test_site = {"https://www.tiktok.com", tiktok.base(), {"tiktok.com"}};
        test_pace = TaskPace{scale, [this](std::string_view what, std::chrono::nanoseconds wait) {
                                 std::lock_guard lock(mutex);
                                 waits.emplace_back(what, wait);
                             }};
    }

    HeadlessHost& host() { return shell.host(); }
    // The windows once the close requests made so far are delivered.
    std::vector<std::string> windows_left() {
        host().on_loop([] {});
        return host().window_labels();
    }
    std::future<Answer> login() { return shell.call("tiktok_login", json::Object{}); }
    // Once the window has been read `reads` times, its pages set `cookies`.
    void set_cookies_after(std::size_t reads, std::vector<Cookie> cookies) {
        ASSERT_TRUE(host().wait_for_cookie_reads(reads, 10s));
        host().set_cookies(label, std::move(cookies));
    }
    std::vector<ClientMessage> queued() {
        std::vector<ClientMessage> out;
        while (auto message = queue.second.try_next()) out.push_back(std::move(*message));
        return out;
    }
    std::optional<Stored> saved() { return read_stored(read_bytes(account->path()), *keys); }

    TempDir dir;
    FakeHttpServer tiktok;
    HeadlessShell shell;
    std::pair<OutgoingSender, OutgoingReceiver> queue;
    std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<ProtectionKeys> keys;
    std::shared_ptr<TikTokAccount> account;
    std::shared_ptr<WatcherHandle> watcher;
    std::shared_ptr<ServerBridge> bridge;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::chrono::nanoseconds>> waits;
};

const std::string info_target = "/passport/web/account/info/?aid=1988";

TEST_F(TikTokLogin, SavesTheSessionFromThePrivateWindowAndAnswersTheLink) {
    tiktok.set(info_target, {200, R"({"data":{"username":" @@Ana.B "},"message":"success"})",
                             "application/json"});
    auto answer = login();
    set_cookies_after(2, {{"other", "x"}, {"sessionid", "abc"}, {"tt-target-idc", "useast2a"}});
    EXPECT_EQ(wait(std::move(answer)), (Answer{true, R"({"connected":true,"username":"ana.b"})"}));

    // The window's cookies were read for TikTok's root, and the window closed.
    const auto reads = host().cookie_reads();
    ASSERT_GE(reads.size(), 3u);
    for (const auto& read : reads) EXPECT_EQ(read, "https://www.tiktok.com/");
    EXPECT_EQ(windows_left(), std::vector<std::string>{});
    // The account request: the browser's agent and the session, beside the client's transport
    // headers nothing, not even libcurl's Accept.
    const auto seen = tiktok.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, info_target);
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : seen[0].headers) headers[name] = value;
    EXPECT_EQ(headers["User-Agent"], std::string(desktop_browser_user_agent));
    EXPECT_EQ(headers["Cookie"], "sessionid=abc; tt-target-idc=useast2a");
    for (const auto& [name, value] : headers)
        EXPECT_TRUE(name == "Host" || name == "Accept-Encoding" || name == "User-Agent" ||
                    name == "Cookie")
            << name;
    // Saved protected and owner-only, and held in memory.
    const Stored expected{{"abc", "useast2a"}, "ana.b", "ana@example.com"};
    EXPECT_TRUE(is_protected(read_bytes(account->path())));
    EXPECT_EQ(saved(), expected);
    struct stat info {};
    ASSERT_EQ(::stat(account->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(account->stored(), expected);
    // The watcher shows no live: the service is not asked to connect.
    EXPECT_EQ(queued().size(), 0u);
    // Polls once a second, then reads again 1.5 s after the session cookie appeared.
    std::lock_guard lock(mutex);
    ASSERT_GE(waits.size(), 3u);
    for (std::size_t i = 0; i + 1 < waits.size(); ++i)
        EXPECT_EQ(waits[i], (std::pair<std::string, std::chrono::nanoseconds>("login poll", 1s)));
    EXPECT_EQ(waits.back(),
              (std::pair<std::string, std::chrono::nanoseconds>("login second read", 1500ms)));
}

TEST_F(TikTokLogin, OpensTheLoginPageInAPrivateFocusedWindow) {
    WindowSpec main;
    main.label = "main";
    host().on_loop([&] { return host().create_window(main); });
    auto answer = login();
    ASSERT_TRUE(host().wait_for_cookie_reads(1, 10s));
    const auto window = host().window(label);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->settings.url, "https://www.tiktok.com/login");
    EXPECT_EQ(window->settings.title, "Connexion à TikTok");
    EXPECT_EQ(window->settings.width, 500);
    EXPECT_EQ(window->settings.height, 780);
    EXPECT_TRUE(window->sign_in);
    EXPECT_EQ(window->sign_in_hosts, std::vector<std::string>{"tiktok.com"});
    EXPECT_TRUE(window->focused);
    EXPECT_FALSE(host().window("main")->focused);
    host().user_close(label);
    EXPECT_EQ(wait(std::move(answer)), (Answer{false, json_string(cancelled)}));
    EXPECT_EQ(account->stored(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(account->path()));
}

TEST_F(TikTokLogin, KeepsPollingUntilASessionCookieHasAValue) {
    // An unusable answer leaves the name empty; the default data centre goes into the request.
    tiktok.set(info_target, {500, "<html>busy</html>"});
    auto answer = login();
    set_cookies_after(1, {{"sessionid", ""}, {"SessionId", "abc"}});
    ASSERT_TRUE(host().wait_for_cookie_reads(4, 10s));
    EXPECT_TRUE(host().window(label));
    // A read that fails counts as no cookies.
    host().set_cookie_failure(true);
    host().set_cookies(label, {{"sessionid", "abc"}});
    ASSERT_TRUE(host().wait_for_cookie_reads(7, 10s));
    EXPECT_TRUE(host().window(label));
    host().set_cookie_failure(false);
    EXPECT_EQ(wait(std::move(answer)), (Answer{true, R"({"connected":true,"username":null})"}));
    EXPECT_EQ(saved(), (Stored{{"abc", "useast1a"}, std::nullopt, "ana@example.com"}));
    const auto seen = tiktok.seen();
    ASSERT_EQ(seen.size(), 1u);
    for (const auto& [name, value] : seen[0].headers) {
        if (name == "Cookie") {
            EXPECT_EQ(value, "sessionid=abc; tt-target-idc=useast1a");
        }
    }
}

TEST_F(TikTokLogin, AnUnreachableAccountEndpointStillSavesTheSession) {
    {
        FakeHttpServer gone;
        test_site.api = gone.base();
    }
    auto answer = login();
    set_cookies_after(1, {{"sessionid", "abc"}, {"tt-target-idc", "eu-ttp2"}});
    EXPECT_EQ(wait(std::move(answer)), (Answer{true, R"({"connected":true,"username":null})"}));
    EXPECT_EQ(account->stored(), (Stored{{"abc", "eu-ttp2"}, std::nullopt, "ana@example.com"}));
}

TEST_F(TikTokLogin, AsksTheServiceToConnectOnlyWhenTheWatcherShowsLive) {
    struct Case {
        const char* what;
        LiveWatch watch;
        bool link_up;
        std::size_t connects;
    };
    const Case cases[] = {
        {"off", LiveWatch{LiveWatch::Off{}}, true, 0},
        {"waiting", LiveWatch{LiveWatch::Waiting{12, std::nullopt}}, true, 0},
        {"live", LiveWatch{LiveWatch::Live{}}, true, 1},
        {"live, link down", LiveWatch{LiveWatch::Live{}}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(watcher->current->mutex);
            watcher->current->value = c.watch;
        }
        connected->store(c.link_up);
        const auto before = host().cookie_reads().size();
        auto answer = login();
        set_cookies_after(before + 1, {{"sessionid", "s-1"}, {"tt-target-idc", "t-1"}});
        EXPECT_EQ(wait(std::move(answer)).ok, true);
        const auto sent = queued();
        EXPECT_EQ(sent.size(), c.connects);
        for (const auto& message : sent)
            EXPECT_EQ(message,
                      (ClientMessage{ClientMessage::Connect{TikTokSession{"s-1", "t-1"}}}));
    }
}

TEST_F(TikTokLogin, ASecondLoginStartsSignedOut) {
    auto first = login();
    set_cookies_after(1, {{"sessionid", "abc"}});
    EXPECT_TRUE(wait(std::move(first)).ok);
    const auto before = host().cookie_reads().size();
    auto second = login();
    ASSERT_TRUE(host().wait_for_cookie_reads(before + 3, 10s));
    EXPECT_TRUE(host().window(label));  // no session cookie of the first window is left
    host().user_close(label);
    EXPECT_EQ(wait(std::move(second)), (Answer{false, json_string(cancelled)}));
    EXPECT_EQ(account->stored()->session.session_id, "abc");
}

TEST_F(TikTokLogin, ASecondCallWhileTheWindowIsOpenFocusesIt) {
    auto first = login();
    ASSERT_TRUE(host().wait_for_cookie_reads(1, 10s));
    WindowSpec main;
    main.label = "main";
    host().on_loop([&] { return host().create_window(main); });
    host().on_loop([&] { return host().set_focus("main"); });
    EXPECT_FALSE(host().window(label)->focused);
    EXPECT_EQ(wait(login()),
              (Answer{false, json_string("La fenêtre de connexion à TikTok est déjà ouverte.")}));
    EXPECT_TRUE(host().window(label)->focused);
    // The first call goes on.
    host().set_cookies(label, {{"sessionid", "abc"}});
    EXPECT_EQ(wait(std::move(first)), (Answer{true, R"({"connected":true,"username":null})"}));
}

TEST_F(TikTokLogin, FailuresBeforeTheWindowOpensOpenNone) {
    account->set_owner_key(std::nullopt);
    EXPECT_EQ(wait(login()), (Answer{false, json_string(not_signed_in)}));
    account->set_owner_key("ana@example.com");
    host().set_create_failure("no display");
    EXPECT_EQ(
        wait(login()),
        (Answer{false, json_string("La page de connexion n'a pas pu s'ouvrir : no display")}));
    EXPECT_EQ(host().window_labels(), std::vector<std::string>{});
    EXPECT_EQ(host().cookie_reads(), std::vector<std::string>{});
}

TEST_F(TikTokLogin, AFailedSaveChangesNothingInMemory) {
    // The session file's folder is a file: the folder cannot be made, the file not written.
    std::ofstream(dir.path / "data") << "not a folder";
    const Stored before{{"old", "useast2a"}, "old", "ana@example.com"};
    account->set_stored(before);
    auto answer = login();
    set_cookies_after(1, {{"sessionid", "abc"}});
    EXPECT_EQ(wait(std::move(answer)),
              (Answer{false, json_string("La connexion n'a pas pu être enregistrée : " +
                                         std::generic_category().message(ENOTDIR))}));
    EXPECT_EQ(account->stored(), before);
}

TEST_F(TikTokLogin, AnOwnerChangedDuringTheLoginKeepsTheOldOwner) {
    auto answer = login();
    ASSERT_TRUE(host().wait_for_cookie_reads(1, 10s));
    account->set_owner_key("bob@example.com");
    host().set_cookies(label, {{"sessionid", "abc"}});
    EXPECT_EQ(wait(std::move(answer)), (Answer{true, R"({"connected":false,"username":null})"}));
    EXPECT_EQ(saved(), (Stored{{"abc", "useast1a"}, std::nullopt, "ana@example.com"}));
}

class TikTokLoginTimeLimit : public TikTokLogin {
protected:
    TikTokLoginTimeLimit() : TikTokLogin(0.0002) {}
};

TEST_F(TikTokLoginTimeLimit, AWindowLeftOpenTooLongIsClosed) {
    EXPECT_EQ(wait(login()),
              (Answer{false, json_string("Connexion abandonnée : la fenêtre est restée ouverte "
                                         "trop longtemps.")}));
    EXPECT_EQ(windows_left(), std::vector<std::string>{});
    EXPECT_EQ(account->stored(), std::nullopt);
}

TEST(TikTokLoginCommand, IsARowOfTheProgramsTable) {
    TempDir dir;
    HeadlessShell shell(AppContext{compiled_config(), nullptr}, dir.path);
    shell.set_commands(command_table());
    auto executor = shell.runtime().executor();
    auto queue = make_work_queue<ClientMessage>();
    auto watcher = std::make_shared<WatcherHandle>(executor);
    shell.manage(std::make_shared<TikTokAccount>(
        dir.path / "tiktok-session.json", std::nullopt,
        std::make_shared<ProtectionKeys>(dir.path / "session-key", false)));
    shell.manage(watcher);
    shell.manage(std::make_shared<ServerBridge>(
        ServerBridge{std::string(64, 'a'),
                     ServiceSender{queue.first, std::make_shared<std::atomic<bool>>(false)},
                     watcher, std::make_shared<const HttpClient>()}));
    EXPECT_EQ(wait(shell.call("tiktok_login", json::Object{})),
              (Answer{false, json_string(not_signed_in)}));
    EXPECT_EQ(shell.host().window_labels(), std::vector<std::string>{});
}

TEST(TikTokLoginSite, TikTokIsTheSiteAndTheFirstHost) {
    const auto site = tiktok_login_site();
    EXPECT_EQ(site.web, "https://www.tiktok.com");
    EXPECT_EQ(site.api, "https://www.tiktok.com");
    ASSERT_FALSE(site.hosts.empty());
    EXPECT_EQ(site.hosts.front(), "tiktok.com");
    EXPECT_TRUE(sign_in_allows(site.web + "/login", site.hosts));
}

TEST(TikTokLoginAccountName, IsReadFromTheAnswer) {
    struct Case {
        const char* what;
        long status;
        std::string body;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"plain", 200, R"({"data":{"username":"ana"}})", "ana"},
        {"at signs, space, capitals", 200, "{\"data\":{\"username\":\" \\t@@Ana_B \\n\"}}",
         "ana_b"},
        {"a lone at sign", 200, R"({"data":{"username":"@"}})", ""},
        {"an error status with a name", 403, R"({"data":{"username":"Ana"}})", "ana"},
        {"only space", 200, R"({"data":{"username":"  "}})", std::nullopt},
        {"a number", 200, R"({"data":{"username":12}})", std::nullopt},
        {"null", 200, R"({"data":{"username":null}})", std::nullopt},
        {"no data", 200, R"({"message":"error"})", std::nullopt},
        {"data not an object", 200, R"({"data":"ana"})", std::nullopt},
        {"not JSON", 200, "<html></html>", std::nullopt},
        {"empty", 200, "", std::nullopt},
        {"text after the value", 200, R"({"data":{"username":"ana"}} x)", std::nullopt},
        {"non-ASCII capitals", 200, R"({"data":{"username":"ÉLODIE"}})", "élodie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(account_name_of(HttpResponse{c.status, c.body}), c.name);
    }
    EXPECT_EQ(account_name_of(Error{"Couldn't connect to server"}), std::nullopt);
}

TEST(SignInWindow, ShowsHttpsPagesOfItsHostsOnly) {
    const std::vector<std::string> hosts{"tiktok.com", "accounts.google.com"};
    struct Case {
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        {"https://www.tiktok.com/login", true},
        {"https://tiktok.com/", true},
        {"HTTPS://WWW.TIKTOK.COM/login", true},
        {"https://www.tiktok.com:443/login?x=1#y", true},
        {"https://accounts.google.com/o/oauth2", true},
        {"http://www.tiktok.com/login", false},
        {"https://nottiktok.com/", false},
        {"https://tiktok.com.evil.example/", false},
        {"https://www.tiktok.com@evil.example/", false},
        {"https://user@www.tiktok.com/", false},
        {"https://mail.google.com/", false},
        {"https://", false},
        {"https:///login", false},
        {"https://[::1]/", false},
        {"brivol://localhost/index.html", false},
        {"file:///etc/passwd", false},
        {"data:text/html,hi", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(sign_in_allows(c.uri, hosts), c.allowed);
    }
}

}  // namespace
