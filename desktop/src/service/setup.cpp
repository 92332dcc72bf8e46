#include "service/setup.hpp"

#include <chrono>

#include "service/account.hpp"
#include "service/address.hpp"
#include "service/bridge.hpp"
#include "shell/core.hpp"

namespace brivol {

void setup_tiktok_account(Shell& shell, const std::filesystem::path& folder) {
    auto keys = std::make_shared<ProtectionKeys>(folder / "session-key");
    const TikTokAccount loaded = load_tiktok_account(folder, keys);
    shell.manage(std::make_shared<TikTokAccount>(loaded.path(), loaded.stored(), keys));
}

ServiceLinkParts start_service_link(Shell& shell, std::string secret) {
    auto executor = shell.runtime().executor();
    auto [sender, receiver] = make_queue<ClientMessage>(executor);
    auto connected = std::make_shared<std::atomic<bool>>(false);
    auto watcher = std::make_shared<WatcherHandle>(executor);
    auto emit = [shell = &shell](std::string event, std::string payload) {
        shell->host().emit(std::move(event), std::move(payload));
    };
    spawn_watcher(
        executor,
        WatcherTask{emit, shell.state<TikTokAccount>(), sender, watcher->wake, watcher->inputs,
                    watcher->check_now, watcher->current,
                    room_checker(shell.runtime().blocking_pool().get_executor(),
                                 std::string(tiktok_web_base)),
                    TaskPace{}, [] {
                        const auto since = std::chrono::system_clock::now().time_since_epoch();
                        const auto ms =
                            std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
                        return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
                    }});
    // The receiving end goes to the connection task.
    auto outgoing = std::make_shared<OutgoingReceiver>(std::move(receiver));
    (void)outgoing;
    shell.manage(watcher);
    shell.manage(std::make_shared<ServerBridge>(ServerBridge{
        std::move(secret), sender, connected, watcher, std::make_shared<const HttpClient>()}));
    return {sender, connected};
}

}  // namespace brivol
