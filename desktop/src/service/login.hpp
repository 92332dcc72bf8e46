#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/tiktok.hpp"
#include "platform/http.hpp"
#include "service/pace.hpp"
#include "shell/command.hpp"

namespace brivol {

class TikTokAccount;
class WatcherHandle;
struct ServerBridge;

// Where a TikTok login goes: TikTok's web host for the window and its cookies, the base of the
// account-information request, and the hosts the window may show.
struct LoginSite {
    std::string web;
    std::string api;
    std::vector<std::string> hosts;
};

// TikTok's own: its public web host for both, and the hosts its sign-in passes through.
LoginSite tiktok_login_site();

// The label of the login window.
inline constexpr std::string_view tiktok_login_label = "tiktok-login";

// The account name in an account-information answer: "/data/username" trimmed, without its
// leading "@", lower-cased; none when the answer is unusable.
std::optional<std::string> account_name_of(const Result<HttpResponse>& reply);
// Blocking: asks `api` for the account of the session (10 s at most).
std::optional<std::string> fetch_account_name(std::string_view api, const TikTokSession& session);

// The whole login on `site`, its waits paced by `pace`.
asio::awaitable<Result<TikTokLink>> run_tiktok_login(Invocation invocation,
                                                     std::shared_ptr<TikTokAccount> account,
                                                     std::shared_ptr<ServerBridge> service,
                                                     std::shared_ptr<WatcherHandle> watcher,
                                                     LoginSite site, TaskPace pace);

// Command "tiktok_login" on the records "account", "bridge" and "watcher": runs on the runtime
// for as long as the streamer signs in (15 min at most).
asio::awaitable<Result<TikTokLink>> tiktok_login(Invocation invocation,
                                                 std::shared_ptr<TikTokAccount> account,
                                                 std::shared_ptr<ServerBridge> service,
                                                 std::shared_ptr<WatcherHandle> watcher);

}  // namespace brivol
