#include "service/login.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <utility>

#include "async/pool.hpp"
#include "json/json.hpp"
#include "service/account.hpp"
#include "service/address.hpp"
#include "service/server_bridge.hpp"
#include "service/watcher.hpp"
#include "shell/core.hpp"
#include "text.hpp"

namespace brivol {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view window_title = "Connexion à TikTok";
constexpr double window_width = 500;
constexpr double window_height = 780;
constexpr auto poll_interval = 1s;
constexpr auto second_read_delay = 1500ms;
constexpr auto login_time_limit = 900s;
constexpr auto account_time_limit = 10s;
constexpr std::string_view session_cookie = "sessionid";
constexpr std::string_view data_centre_cookie = "tt-target-idc";
constexpr std::string_view default_data_centre = "useast1a";

// What one poll found of the window.
enum class WindowState { Open, Closed, Expired };

// The value of the first cookie named `name` that is not empty.
std::optional<std::string> cookie_value(const Result<std::vector<Cookie>>& cookies,
                                        std::string_view name) {
    if (!cookies)
        return std::nullopt;  // a failed read counts as no cookies
    for (const auto& cookie : *cookies)
        if (cookie.name == name && !cookie.value.empty())
            return cookie.value;
    return std::nullopt;
}

// From a coroutine: the cookies of window `label` for `url`, read on the main thread. The
// arguments point into the caller's frame.
// g++ 12 rule 2
asio::awaitable<Result<std::vector<Cookie>>> read_window_cookies(Shell* shell,
                                                                 const std::string* label,
                                                                 const std::string* url) {
    using Cookies = Result<std::vector<Cookie>>;
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Cookies)>(
        [shell, label, url](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            shell->host().post_main([shell, label = *label, url = *url, shared] {
                shell->host().read_cookies(label, url, [shared](Cookies cookies) {
                    auto executor = asio::get_associated_executor(*shared);
                    asio::post(executor, [shared, cookies = std::move(cookies)]() mutable {
                        std::move (*shared)(std::move(cookies));
                    });
                });
            });
        },
        asio::use_awaitable);
}

}  // namespace

LoginSite tiktok_login_site() {
    const std::string base(tiktok_web_base);
    // TikTok and the accounts its sign-in page offers to sign in with.
    return {base,
            base,
            {"tiktok.com", "accounts.google.com", "facebook.com", "appleid.apple.com",
             "twitter.com", "x.com", "access.line.me", "kakao.com"}};
}

std::optional<std::string> account_name_of(const Result<HttpResponse>& reply) {
    if (!reply)
        return std::nullopt;
    // Whatever the status: TikTok answers errors with the same body.
    const auto body = json::parse(reply->body);
    if (!body)
        return std::nullopt;
    const auto* data = body->find("data");
    const auto* name = data ? data->find("username") : nullptr;
    if (!name || name->kind() != json::Kind::String || !is_utf8(name->as_string()))
        return std::nullopt;
    auto trimmed = trim_unicode(name->as_string());
    if (trimmed.empty())
        return std::nullopt;
    while (trimmed.starts_with('@')) trimmed.remove_prefix(1);
    return to_unicode_lower(trimmed);
}

std::optional<std::string> fetch_account_name(std::string_view api, const TikTokSession& session) {
    const HttpClient http(HttpClientSettings{"", account_time_limit});
    HttpRequest request;
    request.headers.push_back({"User-Agent", std::string(desktop_browser_user_agent)});
    // The session is a secret: a Cookie header goes to TikTok's origin only, never along a
    // redirect elsewhere.
    request.headers.push_back(
        {"Cookie", "sessionid=" + session.session_id + "; tt-target-idc=" + session.target_idc});
    request.default_accept = false;
    return account_name_of(
        http.get(std::string(api) + "/passport/web/account/info/?aid=1988", request));
}

asio::awaitable<Result<TikTokLink>> run_tiktok_login(Invocation invocation,
                                                     std::shared_ptr<TikTokAccount> account,
                                                     std::shared_ptr<ServerBridge> service,
                                                     std::shared_ptr<WatcherHandle> watcher,
                                                     LoginSite site, TaskPace pace) {
    Shell* shell = &invocation.shell();

    const auto owner = account->owner_key();
    if (!owner)
        co_return Error{"Connecte-toi d'abord à ton compte Brivol."};

    const std::string label(tiktok_login_label);
    const SignInWindowSpec spec{label,        site.web + "/login", std::string(window_title),
                                window_width, window_height,       site.hosts};
    auto open = shell->on_main([shell, spec = &spec]() -> Result<void> {
        auto& host = shell->host();
        if (host.has_window(spec->label)) {
            (void)host.set_focus(spec->label);
            return Error{"La fenêtre de connexion à TikTok est déjà ouverte."};
        }
        if (auto created = host.create_sign_in_window(*spec); !created)
            return Error{"La page de connexion n'a pas pu s'ouvrir : " + created.error().message};
        return {};
    });
    if (auto opened = co_await std::move(open); !opened)  // g++ 12 rule 1
        co_return opened.error();
    const auto deadline = std::chrono::steady_clock::now() + pace.real(login_time_limit);

    const std::string cookie_url = site.web + "/";
    std::optional<std::string> session_id;
    while (!session_id) {
        co_await pause(pace, "login poll", poll_interval);
        auto look = shell->on_main([shell, label = &label, deadline] {
            auto& host = shell->host();
            if (!host.has_window(*label))
                return WindowState::Closed;
            if (std::chrono::steady_clock::now() > deadline) {
                (void)host.close(*label);
                return WindowState::Expired;
            }
            return WindowState::Open;
        });
        const auto state = co_await std::move(look);  // g++ 12 rule 1
        if (state == WindowState::Closed)
            co_return Error{"Connexion annulée."};
        if (state == WindowState::Expired)
            co_return Error{"Connexion abandonnée : la fenêtre est restée ouverte trop longtemps."};
        auto read = read_window_cookies(shell, &label, &cookie_url);
        const auto cookies = co_await std::move(read);
        session_id = cookie_value(cookies, session_cookie);
    }

    // The page sets its other cookies just after the session's.
    co_await pause(pace, "login second read", second_read_delay);
    auto read = read_window_cookies(shell, &label, &cookie_url);
    const auto cookies = co_await std::move(read);
    const TikTokSession session{
        *session_id,
        cookie_value(cookies, data_centre_cookie).value_or(std::string(default_data_centre))};
    auto close = shell->on_main([shell, label = &label] {
        if (shell->host().has_window(*label))
            (void)shell->host().close(*label);
    });
    co_await std::move(close);  // g++ 12 rule 1

    auto ask = on_slow_pool(shell->runtime(), job_stopped_text, [site = &site, session = &session] {
        return fetch_account_name(site->api, *session);
    });
    auto asked = co_await std::move(ask);  // g++ 12 rule 1
    // A job that stopped leaves no account name, which is not a failure.
    std::optional<std::string> username = asked ? std::move(*asked) : std::nullopt;
    const Stored stored{session, std::move(username), *owner};

    auto save = on_slow_pool(shell->runtime(), job_stopped_text,
                             [account = account.get(), stored = &stored] {
                                 return save_tiktok_session(*account, *stored);
                             });
    if (auto saved = co_await std::move(save); !saved)  // g++ 12 rule 1
        co_return Error{"La connexion n'a pas pu être enregistrée : " + saved.error().message};
    account->set_stored(stored);

    if (std::holds_alternative<LiveWatch::Live>(watcher->current->get().value))
        service->outgoing.send(ClientMessage{ClientMessage::Connect{session}});
    co_return tiktok_link_of(read_tiktok_link(*account));
}

asio::awaitable<Result<TikTokLink>> tiktok_login(Invocation invocation,
                                                 std::shared_ptr<TikTokAccount> account,
                                                 std::shared_ptr<ServerBridge> service,
                                                 std::shared_ptr<WatcherHandle> watcher) {
    return run_tiktok_login(std::move(invocation), std::move(account), std::move(service),
                            std::move(watcher), tiktok_login_site(), TaskPace{});
}

}  // namespace brivol
