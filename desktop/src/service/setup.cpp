/*
 * Wires the service link together from one ServiceChannels. The watcher gets copies of the sender
 * and of the watcher's shared parts, while the connection takes the queue's receiver, so what the
 * watcher sends goes out through the connection's sessions. The connection reports the link back
 * through the same input cell, which wakes the watcher.
 */
#include "service/setup.hpp"

#include <chrono>

#include "numbers.hpp"
#include "service/account.hpp"
#include "service/address.hpp"
#include "service/connection.hpp"
#include "service/session.hpp"
#include "shell/core.hpp"

namespace brivol {
std::shared_ptr<TikTokAccount> load_account_record(const std::filesystem::path& folder) {
    // Loading and the lasting record share one key holder, so a Secret Service found absent while
    // loading is not asked again later.
    auto keys = std::make_shared<ProtectionKeys>(folder / "session-key");
    const TikTokAccount loaded = load_tiktok_account(folder, keys);
    return std::make_shared<TikTokAccount>(loaded.path(), loaded.stored(), keys);
}

ServiceChannels make_service_channels(asio::any_io_executor executor) {
    auto [sender, receiver] = make_work_queue<ClientMessage>();
    return ServiceChannels{
        std::move(sender), std::make_shared<OutgoingReceiver>(std::move(receiver)),
        std::make_shared<std::atomic<bool>>(false), std::make_shared<WatcherHandle>(executor)};
}

void start_live_watcher(Shell& shell, const ServiceChannels& link,
                        std::shared_ptr<TikTokAccount> account) {
    const auto& watcher = *link.watcher;
    spawn_watcher(
        shell.runtime().executor(),
        WatcherTask{emitter(shell), std::move(account), link.sender, watcher.wake, watcher.inputs,
                    watcher.check_now, watcher.current,
                    room_checker(shell.runtime().slow_pool(), std::string(tiktok_web_base)),
                    TaskPace{}, [] { return static_cast<std::uint64_t>(unix_time_ms()); }});
}

void start_service_connection(Shell& shell, std::string secret, ServiceChannels& link,
                              std::shared_ptr<const FrameRoutes> routes) {
    ConnectionTask task;
    task.secret = std::move(secret);
    task.options = default_connect_options();
    task.inputs = link.watcher->inputs;
    task.connected = link.connected;
    task.hooks.emit = emitter(shell);
    // Leaves link.receiver null, hence one start per link. Both hooks hold the local pointer,
    // which keeps the queue alive as long as the task.
    auto receiver = std::move(link.receiver);
    task.hooks.drain_queue = [receiver] { receiver->clear(); };
    task.hooks.run_session = [routes = std::move(routes), receiver,
                              routing = shell.runtime().routing_executor()](ServiceSocket socket) {
        // The session takes the queue by reference; the hook's own pointer keeps it valid while
        // the session runs.
        return run_service_session(std::move(socket), routes, *receiver, routing);
    };
    spawn_service_connection(shell.runtime().session_executor(), std::move(task));
}

}  // namespace brivol
