#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "service/watcher.hpp"

namespace brivol {

class Shell;

// Reads "tiktok-session.json" and registers the record "account". Main thread; blocks on the
// key store.
void setup_tiktok_account(Shell& shell, const std::filesystem::path& folder);

// What the service link's start hands the other senders of the outgoing queue.
struct ServiceLinkParts {
    OutgoingSender sender;
    std::shared_ptr<std::atomic<bool>> connected;
};

// Creates the outgoing queue and the connected flag, the record "watcher" and its task, and the
// record "bridge" (with `secret`), and starts the service connection. Main thread, after
// "account" and "tts" are registered.
ServiceLinkParts start_service_link(Shell& shell, std::string secret);

}  // namespace brivol
