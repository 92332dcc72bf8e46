/*
 * Listens on the loopback address for one WebSocket client, sends it numbered command runs and
 * matches its answers to the coroutines waiting for them. Each accepted socket gets its own
 * strand, passes the HTTP checks and claims the single slot; a reader and a writer then share the
 * session until the connection ends. A run registers its number before its frame is queued, and an
 * answer, the reply timer or the loss of the connection ends its wait. The session owns the
 * connection, while the shared state keeps a weak reference.
 */
#include "game/bridge.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "async/work_queue.hpp"

namespace brivol {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Makes an await return a tuple with the error code first instead of throwing, hence the
// std::get<0> tests below.
constexpr auto use_result = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto request_limit = std::chrono::seconds(10);
constexpr std::size_t read_chunk = 16 * 1024;
constexpr std::size_t queued_frames = 64;

}  // namespace

// The one open mod connection's outgoing queue of JSON frames.
class ModConnection {
public:
    ModConnection() : queue_(queued_frames) {}
    // Any thread; false when the queue is closed or full.
    bool send(std::string frame) { return queue_.push(std::move(frame)); }
    bool is_open() const { return !queue_.closed(); }
    // The frames still waiting are dropped: the writer ends.
    void close() {
        // Closing first refuses new frames, so none can slip in after the clear.
        queue_.close();
        queue_.clear();
    }
    WorkQueue<std::string>& queue() { return queue_; }

private:
    WorkQueue<std::string> queue_;
};

BridgeState::BridgeState(StatusHook hook, BridgeLimits limits)
    : hook_(std::move(hook)), limits_(limits) {}

BridgeState::~BridgeState() = default;

MinecraftStatus BridgeState::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

std::uint16_t BridgeState::port() const {
    std::lock_guard lock(status_mutex_);
    return port_;
}

void BridgeState::emit_status() {
    // Called with emit_mutex_ held, so that the hook sees the changes in their order.
    if (!hook_)
        return;
    // The hook gets a builder, not a snapshot: the status is read when the event is delivered, so
    // two quick changes may both show the later state. The builder takes the status lock, which
    // callers must therefore have released.
    hook_("minecraft-status", state_builder(weak_from_this(), [](const BridgeState& bridge) {
              return json::to_json(bridge.status());
          }));
}

void BridgeState::set_listening(std::optional<std::uint16_t> port) {
    // Taken before the status lock and held through the emit, so no other change can be emitted
    // between this one and its event. The other methods that emit use the same order; reversing it
    // in one of them could deadlock.
    std::lock_guard order(emit_mutex_);
    bool changed = false;
    {
        std::lock_guard lock(status_mutex_);
        // While a port stays taken, the listener reports nullopt after each try, and only the
        // first report emits. A different port number alone is no change.
        changed = !reported_ || status_.listening != port.has_value();
        reported_ = true;
        status_.listening = port.has_value();
        port_ = port.value_or(0);
    }
    if (changed)
        emit_status();
}

bool BridgeState::claim(std::shared_ptr<ModConnection> connection) {
    std::lock_guard lock(status_mutex_);
    // The weak reference expires with its connection, so a session that ends without calling
    // release does not block the slot. A claim leaves the status alone; the mod counts as
    // connected only after set_connected.
    if (!connection_.expired())
        return false;
    connection_ = std::move(connection);
    return true;
}

void BridgeState::set_connected(const ModConnection& connection) {
    std::lock_guard order(emit_mutex_);
    {
        std::lock_guard lock(status_mutex_);
        // Compares identity, so a connection that no longer holds the slot cannot mark its
        // successor as connected.
        if (connection_.lock().get() != &connection)
            return;
        status_.connected = true;
    }
    emit_status();
}

void BridgeState::set_hello(ModHello hello) {
    std::lock_guard order(emit_mutex_);
    {
        std::lock_guard lock(status_mutex_);
        // A hello arriving after the release is dropped; otherwise it would bring back the names
        // just cleared.
        if (!status_.connected)
            return;
        status_.world = std::move(hello.world);
        status_.player = std::move(hello.player);
        status_.minecraft = std::move(hello.minecraft);
        status_.mod_version = std::move(hello.mod_version);
    }
    emit_status();
}

void BridgeState::release(ModConnection& connection) {
    std::lock_guard order(emit_mutex_);
    bool was_connected = false;
    {
        std::lock_guard lock(status_mutex_);
        // Makes a second release harmless and keeps an old session from freeing a newer one's
        // slot.
        if (connection_.lock().get() != &connection)
            return;
        connection_.reset();
        was_connected = status_.connected;
        status_.connected = false;
        status_.world.clear();
        status_.player.clear();
        status_.minecraft.clear();
        status_.mod_version.clear();
    }
    // Closed before the runs are failed: a run that still finds the queue open is registered
    // early enough to be failed below.
    connection.close();
    // The senders are moved out under the lock and destroyed outside it. Destroying one without
    // sending gives its receiver nothing, which minecraft_run reports as a disconnection.
    std::map<std::uint64_t, OneShotSender<std::optional<std::string>>> orphans;
    {
        std::lock_guard lock(runs_mutex_);
        orphans.swap(runs_);
    }
    orphans.clear();
    // A connection that claimed the slot but failed its handshake was never shown as connected, so
    // its release emits nothing.
    if (was_connected)
        emit_status();
}

void BridgeState::finish_run(std::uint64_t id, std::optional<std::string> error) {
    std::optional<OneShotSender<std::optional<std::string>>> sender;
    {
        std::lock_guard lock(runs_mutex_);
        // Whoever extracts the sender first gives the answer: when the mod's reply and the timer
        // race, the second finds no entry and returns. The send itself happens after the lock is
        // released.
        auto node = runs_.extract(id);
        if (node.empty())
            return;
        sender.emplace(std::move(node.mapped()));
    }
    sender->send(std::move(error));
}

std::shared_ptr<ModConnection> BridgeState::connection() const {
    std::lock_guard lock(status_mutex_);
    // A connection that is claimed but still in its handshake is not handed out, so no run is
    // queued on it.
    return status_.connected ? connection_.lock() : nullptr;
}

OneShotReceiver<std::optional<std::string>> BridgeState::await_run(std::uint64_t id) {
    auto channel = oneshot<std::optional<std::string>>();
    std::lock_guard lock(runs_mutex_);
    runs_.insert_or_assign(id, std::move(channel.first));
    return std::move(channel.second);
}

void BridgeState::forget_run(std::uint64_t id) {
    // Declared before the lock, so it is destroyed after the unlock and waking the receiver never
    // happens under the runs lock.
    std::optional<OneShotSender<std::optional<std::string>>> sender;
    std::lock_guard lock(runs_mutex_);
    if (auto node = runs_.extract(id); !node.empty())
        sender.emplace(std::move(node.mapped()));
}

asio::awaitable<Result<void>> minecraft_run(std::shared_ptr<BridgeState> bridge,
                                            std::vector<GameCommand> commands) {
    if (commands.empty())
        co_return Error{std::string(no_commands_text)};
    auto connection = bridge->connection();
    if (!connection)
        co_return Error{std::string(not_connected_text)};
    const auto id = bridge->take_run_number();
    // Registered before the frame is sent: a quick answer would otherwise find no run and be lost.
    auto reply = bridge->await_run(id);
    // Sending fails on a closed or a full queue. If the queue is still open, 64 frames are already
    // waiting for the mod, and that is reported as a missing reply.
    if (!connection->send(json::to_json(ModMessage{ModRun{id, std::move(commands)}}))) {
        bridge->forget_run(id);
        co_return Error{std::string(connection->is_open() ? no_reply_text : disconnected_text)};
    }
    asio::steady_timer limit(co_await asio::this_coro::executor, bridge->limits().reply);
    // The weak pointer keeps a pending timer from prolonging the bridge's life. A cancelled wait
    // arrives with an error code and does nothing; one that had already expired finds the run
    // gone.
    limit.async_wait([weak = std::weak_ptr<BridgeState>(bridge), id](const error_code& ec) {
        if (auto bridge = weak.lock(); bridge && !ec)
            bridge->finish_run(id, std::string(no_reply_text));
    });
    auto answer = co_await reply.receive();
    limit.cancel();
    // Two levels of optional: an empty outer one means the sender was destroyed by a
    // disconnection, an empty inner one means success, and an inner string is the error text.
    if (!answer)
        co_return Error{std::string(disconnected_text)};
    if (*answer)
        co_return Error{std::move(**answer)};
    co_return Result<void>{};
}

namespace {

// One mod's WebSocket session, shared by its reader, its writer and its hello wait, which run on
// one strand.
struct ModSession {
    ModSession(beast::tcp_stream stream, std::shared_ptr<ModConnection> connection)
        : ws(std::move(stream)), connection(std::move(connection)) {}
    websocket::stream<beast::tcp_stream> ws;
    std::shared_ptr<ModConnection> connection;
    bool greeted = false;  // the mod has said hello
};

// Hands one text message of the mod to the bridge; anything else is dropped. True for a hello.
bool on_mod_message(BridgeState& bridge, std::string_view text) {
    auto message = json::from_json<ModMessage>(text);
    if (!message)
        return false;
    if (auto* hello = std::get_if<ModHello>(&message->value)) {
        bridge.set_hello(std::move(*hello));
        return true;
    } else if (auto* done = std::get_if<ModDone>(&message->value)) {
        // An empty error is no error.
        if (done->error && done->error->empty())
            done->error.reset();
        // A run that has already timed out is no longer registered, so its late answer changes
        // nothing.
        bridge.finish_run(done->id, std::move(done->error));
    }
    return false;
}

// The only writer of frames: a WebSocket stream allows one async_write at a time, so runs queue
// their frames instead of writing them. It ends when the queue is closed or a write fails.
asio::awaitable<void> write_frames(std::shared_ptr<ModSession> session) {
    for (;;) {
        auto next = co_await session->connection->queue().next();
        if (!next)
            break;
        // asio::buffer only points at the text, so the string must stay in the coroutine until the
        // write ends.
        const std::string frame = std::move(*next);
        auto written = co_await session->ws.async_write(asio::buffer(frame), use_result);
        if (std::get<0>(written))
            break;
    }
    // The reader sees the closed socket and releases the bridge's slot.
    error_code ignored;
    beast::get_lowest_layer(session->ws).socket().close(ignored);
}

// Reads whole messages; one larger than the limit is skipped to its end, so the connection
// survives it.
asio::awaitable<void> read_messages(std::shared_ptr<BridgeState> bridge,
                                    std::shared_ptr<ModSession> session) {
    beast::flat_buffer message;
    bool oversized = false;
    const std::size_t limit = bridge->limits().max_message;
    for (;;) {
        auto read = co_await session->ws.async_read_some(message, read_chunk, use_result);
        if (std::get<0>(read))
            co_return;
        // The flag outlives the clear, so the short tail of a long message is not taken for a
        // message of its own. With the default limit the buffer holds at most 65536 + 16384 =
        // 81920 bytes.
        if (message.size() > limit) {
            message.clear();
            oversized = true;
        }
        if (!session->ws.is_message_done())
            continue;
        if (!oversized && session->ws.got_text() &&
            on_mod_message(*bridge, beast::buffers_to_string(message.data())))
            session->greeted = true;
        message.clear();
        oversized = false;
    }
}

// Why a request is not served, or nullopt: the mod's upgrade on "/minecraft" only. Pages of a
// browser (which always name their origin) never reach the game.
std::optional<std::pair<http::status, std::string_view>> refusal(
    const http::request<http::empty_body>& request) {
    const auto target = std::string_view(request.target());
    // "/minecraft?v=1" is compared as "/minecraft"; without a '?', find gives npos and the whole
    // target is compared.
    if (target.substr(0, target.find('?')) != minecraft_path)
        return std::pair{http::status::not_found, "Adresse inconnue."};
    if (!websocket::is_upgrade(request))
        return std::pair{http::status::upgrade_required, "Connexion WebSocket attendue."};
    if (request.find(http::field::origin) != request.end())
        return std::pair{http::status::forbidden, "Connexion refusée."};
    return std::nullopt;
}

asio::awaitable<void> refuse(beast::tcp_stream& stream, unsigned version, http::status status,
                             std::string_view text) {
    http::response<http::string_body> response{status, version};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.keep_alive(false);
    response.body() = std::string(text);
    // Computes the Content-Length, so it must come after the body is set.
    response.prepare_payload();
    (void)co_await http::async_write(stream, response, use_result);
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> serve_mod(std::shared_ptr<BridgeState> bridge, tcp::socket socket) {
    const auto executor = socket.get_executor();
    beast::tcp_stream stream(std::move(socket));
    // One ten-second deadline covers both reading the request and writing a refusal, so a silent
    // client cannot hold the coroutine.
    stream.expires_after(request_limit);
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(8 * 1024);
    auto read = co_await http::async_read(stream, buffer, parser, use_result);
    if (std::get<0>(read))
        co_return;
    const auto request = parser.release();
    if (auto refused = refusal(request)) {
        co_await refuse(stream, request.version(), refused->first, refused->second);
        co_return;
    }
    auto connection = std::make_shared<ModConnection>();
    // Claimed only after the request is accepted, so a stray HTTP request never occupies the slot.
    // Past this point the slot is held until the release below.
    if (!bridge->claim(connection)) {
        co_await refuse(stream, request.version(), http::status::conflict,
                        "Un autre Minecraft est déjà connecté.");
        co_return;
    }
    // The WebSocket stream has its own timeouts, set below; the earlier deadline would otherwise
    // cut a working session.
    stream.expires_never();
    auto session = std::make_shared<ModSession>(std::move(stream), connection);
    // Any local program can take the one slot; one that never says hello must not keep the
    // game's mod out.
    asio::steady_timer hello_wait(executor, bridge->limits().hello);
    // Runs on the session's strand, like the reader, so `greeted` needs no lock. Closing the
    // socket makes the pending handshake or read fail, and the coroutine then goes on to release
    // the slot.
    hello_wait.async_wait([weak = std::weak_ptr<ModSession>(session)](const error_code& ec) {
        if (auto session = weak.lock(); session && !ec && !session->greeted) {
            error_code ignored;
            beast::get_lowest_layer(session->ws).socket().close(ignored);
        }
    });
    // Pings after 30 s of silence find a mod that vanished without closing.
    session->ws.set_option(
        websocket::stream_base::timeout{request_limit, std::chrono::seconds(60), true});
    session->ws.read_message_max(0);  // the reader enforces its own limit without closing
    // The HTTP parser has already consumed the upgrade request, so it is passed in rather than
    // read again.
    auto accepted = co_await session->ws.async_accept(request, use_result);
    if (!std::get<0>(accepted)) {
        bridge->set_connected(*connection);
        asio::co_spawn(executor, write_frames(session), log_failure("minecraft writer"));
        co_await read_messages(bridge, session);
    }
    // Reached after a failed handshake as well as after the reader's end. Closing the queue ends a
    // writer waiting for a frame; closing the socket ends one in the middle of a write.
    bridge->release(*connection);
    error_code ignored;
    beast::get_lowest_layer(session->ws).socket().close(ignored);
}

// Binds 127.0.0.1:`port` and listens; the error when the port is taken.
error_code open_listener(tcp::acceptor& acceptor, std::uint16_t port) {
    error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    // Each call returns its error code, true on failure, so the chain stops at the first failing
    // step.
    if (acceptor.open(endpoint.protocol(), ec) ||
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec) ||
        acceptor.bind(endpoint, ec) ||
        acceptor.listen(asio::socket_base::max_listen_connections, ec))
        return ec;
    return {};
}

// Accepts until the listening socket fails.
asio::awaitable<void> accept_mods(std::shared_ptr<BridgeState> bridge, tcp::acceptor& acceptor) {
    const auto executor = acceptor.get_executor();
    for (;;) {
        auto accepted = co_await acceptor.async_accept(asio::make_strand(executor), use_result);
        const error_code ec = std::get<0>(accepted);
        // This client left before it was accepted; the listening socket still works.
        if (ec == asio::error::connection_aborted)
            continue;
        if (ec) {
            std::fprintf(stderr, "minecraft bridge: %s\n", ec.message().c_str());
            co_return;
        }
        auto& socket = std::get<1>(accepted);
        // Read before the socket is moved away. The session runs detached, so accepting goes on
        // and a second mod gets a conflict reply instead of waiting.
        const auto strand = socket.get_executor();
        asio::co_spawn(strand, serve_mod(bridge, std::move(socket)),
                       log_failure("minecraft connection"));
    }
}

}  // namespace

asio::awaitable<void> run_bridge_listener(std::shared_ptr<BridgeState> bridge, std::uint16_t port) {
    const auto executor = co_await asio::this_coro::executor;
    for (;;) {
        tcp::acceptor acceptor(executor);
        if (!open_listener(acceptor, port)) {
            error_code ec;
            // With port 0 the system picks the number, so the real one is read back from the
            // socket.
            const auto bound = acceptor.local_endpoint(ec);
            bridge->set_listening(bound.port());
            co_await accept_mods(bridge, acceptor);
        }
        // Reached when binding fails and when accepting stops; either way a new acceptor is tried
        // after the pause, 2 seconds by default.
        bridge->set_listening(std::nullopt);
        acceptor.close();
        asio::steady_timer pause(executor, bridge->limits().retry);
        (void)co_await pause.async_wait(use_result);
    }
}

void spawn_minecraft_bridge(const asio::any_io_executor& executor,
                            std::shared_ptr<BridgeState> bridge, std::uint16_t port) {
    asio::co_spawn(executor, run_bridge_listener(std::move(bridge), port),
                   log_failure("minecraft bridge"));
}

std::uint16_t configured_minecraft_port() {
    const char* text = std::getenv("BRIVOL_MINECRAFT_PORT");
    if (!text || !*text)
        return minecraft_port;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // "80x" stops at the 'x' and "70000" is above 65535, so both give the default port. strtoul
    // itself accepts a sign, hence the separate test; "0" is kept.
    if (*end != '\0' || value > 65535 || *text == '-' || *text == '+')
        return minecraft_port;
    return static_cast<std::uint16_t>(value);
}

}  // namespace brivol
