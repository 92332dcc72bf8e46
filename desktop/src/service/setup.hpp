#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "service/outgoing.hpp"
#include "service/watcher.hpp"

namespace brivol {

class FrameRoutes;
class Shell;
class TikTokAccount;

// Reads "tiktok-session.json" (no stored session when it cannot be read or is invalid). Main
// thread; may block on the key store.
std::shared_ptr<TikTokAccount> load_account_record(const std::filesystem::path& folder);

// The outgoing queue, the connected flag and the watcher's record, as the setup step makes them.
struct ServiceChannels {
    OutgoingSender sender;
    std::shared_ptr<OutgoingReceiver> receiver;  // handed to the connection task
    std::shared_ptr<std::atomic<bool>> connected;
    std::shared_ptr<WatcherHandle> watcher;
};

// An empty queue, the flag down, the watcher's inputs unset, no check asked, its state off.
ServiceChannels make_service_channels(asio::any_io_executor executor);

// Starts the live watcher with its own client (no user agent, 15 s) on `link`'s queue and
// watcher parts.
void start_live_watcher(Shell& shell, const ServiceChannels& link,
                        std::shared_ptr<TikTokAccount> account);

// Starts the service connection with the receiving end of `link`'s queue. Its sessions deliver
// each decoded message through `routes`. Main thread, once.
void start_service_connection(Shell& shell, std::string secret, ServiceChannels& link,
                              std::shared_ptr<const FrameRoutes> routes);

}  // namespace brivol
