#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/oneshot.hpp"
#include "model/minecraft.hpp"
#include "result.hpp"
#include "rules/game_commands.hpp"
#include "shell/command.hpp"
#include "shell/events.hpp"

namespace brivol {

inline constexpr std::uint16_t minecraft_port = 47811;
inline constexpr std::string_view minecraft_path = "/minecraft";

inline constexpr std::string_view no_commands_text = "Aucune commande Minecraft à lancer.";
inline constexpr std::string_view not_connected_text =
    "Minecraft n'est pas connecté : ouvre ton monde avec le mod Brivol (page Jeux).";
inline constexpr std::string_view disconnected_text =
    "Minecraft s'est déconnecté avant de lancer la commande.";
inline constexpr std::string_view no_reply_text = "Minecraft n'a pas répondu à temps.";

// Time limits and sizes of the bridge; tests shorten the waits.
struct BridgeLimits {
    std::chrono::milliseconds reply{10'000};  // a run's wait for the mod's "done"
    std::chrono::milliseconds retry{2'000};   // between two tries to bind a taken port
    std::size_t max_message = 64 * 1024;      // larger messages from the mod are dropped
    std::chrono::milliseconds hello{5'000};   // a connection silent that long gives up the slot
};

class ModConnection;

// The game-mod bridge's shared record ("minecraft"): the status the interface sees, the one
// connected mod's outgoing queue, and the runs waiting for the mod's answer. Any thread; the
// status lock and the runs lock are never held together, nor across the status hook. Owned by a
// shared_ptr: the status event reads it when it is delivered.
class BridgeState : public std::enable_shared_from_this<BridgeState> {
public:
    static constexpr std::string_view record_key = "minecraft";  // its key in commands' errors
    // Emits "minecraft-status" after each change of the status, in order.
    using StatusHook = EmitState;

    explicit BridgeState(StatusHook hook, BridgeLimits limits = {});
    ~BridgeState();

    MinecraftStatus status() const;  // a copy
    // The port the listener is bound to; 0 while it is not listening.
    std::uint16_t port() const;
    const BridgeLimits& limits() const { return limits_; }

    // The listener's side.
    // Bound to `port`, or not listening (nullopt). The first report always emits.
    void set_listening(std::optional<std::uint16_t> port);
    // Takes the one mod slot for `connection`; false when another mod holds it.
    bool claim(std::shared_ptr<ModConnection> connection);
    // The claimed connection finished its handshake: the mod counts as connected.
    void set_connected(const ModConnection& connection);
    void set_hello(ModHello hello);
    // Frees the slot held by `connection`: closes its queue, then fails the runs waiting on it.
    void release(ModConnection& connection);
    // Answers the waiting run `id`, if any.
    void finish_run(std::uint64_t id, std::optional<std::string> error);

    // The run's side: the mod's connection once it is connected, or nullptr.
    std::shared_ptr<ModConnection> connection() const;
    std::uint64_t take_run_number() { return next_run_++; }
    // Registers run `id`; its receiver gets the mod's error (none: success) once answered, or
    // nothing when the connection goes first.
    OneShotReceiver<std::optional<std::string>> await_run(std::uint64_t id);
    void forget_run(std::uint64_t id);

private:
    void emit_status();

    StatusHook hook_;
    BridgeLimits limits_;
    std::mutex emit_mutex_;  // keeps emitted statuses in the order of their changes
    mutable std::mutex status_mutex_;
    MinecraftStatus status_;
    std::uint16_t port_ = 0;
    bool reported_ = false;
    std::weak_ptr<ModConnection> connection_;  // the session owns it
    std::mutex runs_mutex_;
    std::map<std::uint64_t, OneShotSender<std::optional<std::string>>> runs_;
    std::atomic<std::uint64_t> next_run_{1};
};

// The listener task: serves one game mod at a time on 127.0.0.1:`port`, path "/minecraft"
// (port 0: one the system chooses). A taken port is retried; never returns.
asio::awaitable<void> run_bridge_listener(std::shared_ptr<BridgeState> bridge, std::uint16_t port);
// Starts the listener on `executor`, detached.
void spawn_minecraft_bridge(const asio::any_io_executor& executor,
                            std::shared_ptr<BridgeState> bridge, std::uint16_t port);
// The port the setup step gives the listener: 47811, or BRIVOL_MINECRAFT_PORT when it holds a
// port number (tests run with 0).
std::uint16_t configured_minecraft_port();

// Sends `commands` to the connected mod as one run and waits for its answer, at most the
// bridge's reply limit. A failure is the French text (the mod's own error passes through). Runs
// on the calling coroutine's executor.
asio::awaitable<Result<void>> minecraft_run(std::shared_ptr<BridgeState> bridge,
                                            std::vector<GameCommand> commands);

}  // namespace brivol
