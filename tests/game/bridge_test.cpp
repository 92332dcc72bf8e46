/*
 * Drives the Minecraft bridge over real loopback sockets, then the commands that install and test
 * its mod through a headless program. A Bridge owns the bridge's state, a runtime and a log of
 * emitted statuses, while a FakeMod plays the game's side on an io_context that turns only during
 * its own calls. A typical exchange starts a run, which yields a future, lets the FakeMod read the
 * message and reply, then collects the outcome from that future. Tests wait on logged statuses
 * rather than sleeping, so each step begins once the bridge has reported the previous one. Install
 * tests point APPDATA at a temporary folder and compare its contents before and after a command.
 */
#include "game/bridge.hpp"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <set>

#include "app/startup.hpp"
#include "game/commands.hpp"
#include "game/install.hpp"
#include "json/record.hpp"
#include "platform/files.hpp"
#include "shell/headless_host.hpp"
#include "support/support.hpp"

namespace brivol {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// An upper bound, not a delay: the waits return as soon as their condition holds. It is far above
// the 20 ms to 1 s given to the bridges here, so a bridge's own limit shows before this one.
constexpr auto limit = 10s;

// The statuses a bridge emitted, in order.
class StatusLog {
public:
    // Each status is built at once, as if delivered at once.
    BridgeState::StatusHook hook() {
        // The captured recorder comes from the member function of the same name. A build that
        // yields nothing adds no status.
        return [record = record()](std::string, StateBuilder build) {
            if (auto payload = build())
                record(json::from_json<MinecraftStatus>(*payload).value());
        };
    }
    // The returned function keeps a bare pointer to this log, so the log must outlive whoever
    // holds the function, or the holder must drop it first.
    std::function<void(const MinecraftStatus&)> record() {
        return [this](const MinecraftStatus& status) {
            std::lock_guard lock(mutex_);
            statuses_.push_back(status);
            changed_.notify_all();
        };
    }
    // Waits until the latest status satisfies `ok`.
    bool wait_until(const std::function<bool(const MinecraftStatus&)>& ok) {
        // Only the latest status is tested, so one that was quickly replaced can be missed, and
        // one already recorded satisfies the wait at once. `ok` runs with the mutex held and must
        // not call back into the log.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit,
                                 [&] { return !statuses_.empty() && ok(statuses_.back()); });
    }
    // A copy taken under the lock, so the caller can go through it while the bridge adds more.
    std::vector<MinecraftStatus> all() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MinecraftStatus> statuses_;
};

bool is_listening(const MinecraftStatus& s) {
    return s.listening;
}
bool is_connected(const MinecraftStatus& s) {
    return s.connected;
}
// Also true of the first status, before any mod has come, so it proves a departure only after a
// wait for `is_connected`.
bool is_disconnected(const MinecraftStatus& s) {
    return !s.connected;
}

// A game mod played over a real WebSocket: every step waits at most ten seconds.
class FakeMod {
public:
    // The upgrade on `target`; the refusal's response when the bridge declines it.
    error_code connect(std::uint16_t port, std::string_view target = "/minecraft") {
        error_code result;
        // The handshake needs an open TCP connection: if this step fails it is not tried, and
        // `response_` keeps its former content.
        if (auto ec = run([&](auto done) {
                ws_.next_layer().async_connect({asio::ip::address_v4::loopback(), port}, done);
            }))
            return ec;
        // Beast fills `response_` on a refusal too and reports `upgrade_declined`, which lets a
        // test read the bridge's status and body.
        return run([&](auto done) {
            ws_.async_handshake(response_, "127.0.0.1", std::string(target), done);
        });
    }
    const websocket::response_type& response() const { return response_; }

    error_code send(std::string_view text, bool binary = false) {
        // The stream remembers this mode, so it is set for each message; otherwise a text message
        // sent after a binary one would go out as binary.
        ws_.binary(binary);
        return run([&](auto done) { ws_.async_write(asio::buffer(text), done); });
    }
    // Returns one whole message. Any failure, be it a close by the bridge or the time limit, gives
    // "(no message)", which cannot be confused with the JSON of a run.
    std::string receive() {
        beast::flat_buffer buffer;
        if (run([&](auto done) { ws_.async_read(buffer, done); }))
            return "(no message)";
        return beast::buffers_to_string(buffer.data());
    }
    // Reads one run message and answers it with `done`, where "%" stands for the run's id.
    std::uint64_t answer(std::string_view done) {
        auto run = json::from_json<ModMessage>(receive());
        // A missing or different message returns 0 and sends nothing. The tests see ids that start
        // at 1, so 0 matches no run.
        if (!run || !std::holds_alternative<ModRun>(run->value))
            return 0;
        const auto id = std::get<ModRun>(run->value).id;
        std::string text(done);
        // Only the first "%" is replaced: with id 2, {"type":"done","id":%} becomes
        // {"type":"done","id":2}.
        if (const auto at = text.find('%'); at != std::string::npos)
            text.replace(at, 1, std::to_string(id));
        (void)send(text);
        return id;
    }
    void close() {
        (void)run([&](auto done) { ws_.async_close(websocket::close_code::normal, done); });
    }

private:
    // Makes one asynchronous operation blocking. `start` launches it with the handler it is given;
    // that handler keeps the error code and ignores further arguments, so it fits connect,
    // handshake, read, write and close alike.
    template <class Start>
    error_code run(Start start) {
        error_code result = asio::error::timed_out;
        bool finished = false;
        start([&](error_code ec, auto&&...) {
            result = ec;
            finished = true;
        });
        // The context stops when it runs out of work at the end of the previous operation. Without
        // this restart, `run_for` would return at once and the new handler would not run.
        io_.restart();
        io_.run_for(limit);
        // The handler refers to local variables, so it must have run before this function returns.
        // Closing the socket ends the pending operation, and the second pass delivers its handler,
        // which replaces `timed_out` with the error of the interrupted operation. After that the
        // connection is unusable.
        if (!finished) {
            error_code ignored;
            ws_.next_layer().close(ignored);
            io_.restart();
            io_.run();
        }
        return result;
    }

    // Declared before the stream, which is built on it and must be destroyed first.
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_{io_};
    websocket::response_type response_;
};

// One plain HTTP request to the bridge; the response's status and body.
std::pair<unsigned, std::string> http_get(
    std::uint16_t port, std::string_view target,
    std::vector<std::pair<std::string, std::string>> headers) {
    // Blocking calls do all the work, so this context is never run. The overloads used here throw
    // on a network error, which fails the calling test.
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    http::request<http::string_body> request{http::verb::get, std::string(target), 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) request.set(name, value);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return {response.result_int(), response.body()};
}

// A bridge on a port the system chooses, with its own runtime and short limits.
struct Bridge {
    // `log` is declared before `state`, so the hook passed here refers to a log that already
    // exists. Port 0 lets the system choose, which allows two bridges in one test.
    explicit Bridge(BridgeLimits limits = {1s, 20ms}, std::uint16_t port = 0)
        : state(std::make_shared<BridgeState>(log.hook(), limits)) {
        // Started in the body, once `runtime`, the last member, is ready. The tasks share `state`,
        // so the tests can question it from their own thread.
        spawn_minecraft_bridge(runtime.executor(), state, port);
    }
    // The port is known only once the bridge listens, hence the wait. It also works while a mod is
    // connected, since `listening` stays true then. A function that returns a value cannot use
    // ASSERT, so a failed wait is recorded and the call goes on.
    std::uint16_t port() {
        EXPECT_TRUE(log.wait_until(is_listening));
        return state->port();
    }
    // Connects `mod` and waits until the bridge counts it as connected.
    void connect(FakeMod& mod) {
        // A failed ASSERT leaves this helper only; the test that called it continues.
        ASSERT_FALSE(mod.connect(port()));
        ASSERT_TRUE(log.wait_until(is_connected));
    }
    std::future<Result<void>> run(std::vector<std::string> commands) {
        // The run goes on in the runtime's threads, leaving the test's thread free to play the
        // mod. Waiting for the future before the mod has answered would only end with the bridge's
        // limit.
        return asio::co_spawn(runtime.executor(), minecraft_run(state, std::move(commands)),
                              asio::use_future);
    }
    // An empty optional means success; otherwise the text is the failure. The bounded wait turns a
    // run that never ends into "(no result)" instead of a hung test.
    static std::optional<std::string> result(std::future<Result<void>> future) {
        if (future.wait_for(limit) != std::future_status::ready)
            return "(no result)";
        return failure_of(future.get());
    }

    // Declared first so that it is destroyed last: the state's hook writes into it for as long as
    // a task can emit a status.
    StatusLog log;
    // Declared after the record: the runtime goes first, with every task that shares it.
    std::shared_ptr<BridgeState> state;
    Runtime runtime{2, 1};
};

const std::string hello =
    R"({"type":"hello","world":"Mon monde","player":"Steve","minecraft":"26.3","mod_version":"1.0.0"})";

TEST(Bridge, HelloAndStatusEvents) {
    Bridge bridge;
    const auto port = bridge.port();
    EXPECT_NE(port, 0);
    {
        FakeMod mod;
        bridge.connect(mod);
        ASSERT_FALSE(mod.send(hello));
        ASSERT_TRUE(bridge.log.wait_until([](const auto& s) { return s.player == "Steve"; }));
        EXPECT_EQ(json::to_json(bridge.state->status()),
                  R"({"listening":true,"connected":true,"world":"Mon monde","player":"Steve",)"
                  R"("minecraft":"26.3","mod_version":"1.0.0"})");
        mod.close();
    }
    // The log is compared as a whole below, so the last status must have arrived first.
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
    const MinecraftStatus listening{true, false, "", "", "", ""};
    const MinecraftStatus connected{true, true, "", "", "", ""};
    const MinecraftStatus greeted{true, true, "Mon monde", "Steve", "26.3", "1.0.0"};
    // Equality of the whole list also proves that no status is emitted twice, and that the fields
    // of the hello are emptied when the mod leaves: the fourth status equals the first.
    EXPECT_EQ(bridge.log.all(),
              (std::vector<MinecraftStatus>{listening, connected, greeted, listening}));
}

TEST(Bridge, RunIsAnsweredByTheMod) {
    struct Case {
        std::string done;
        std::optional<std::string> result;
    };
    // An error that is absent, null or empty counts as success; only a text with content becomes
    // the run's failure.
    const Case cases[] = {
        {R"({"type":"done","id":%})", std::nullopt},
        {R"({"type":"done","id":%,"error":null})", std::nullopt},
        {R"({"type":"done","id":%,"error":""})", std::nullopt},
        {R"({"type":"done","id":%,"error":"Commande inconnue : giv"})", "Commande inconnue : giv"},
    };
    Bridge bridge;
    FakeMod mod;
    bridge.connect(mod);
    std::uint64_t expected_id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        // Started without waiting, because the run ends only after the mod has read it and replied
        // below.
        auto result = bridge.run({"say a", "give @p diamond"});
        EXPECT_EQ(mod.receive(), R"({"type":"run","id":)" + std::to_string(expected_id++) +
                                     R"(,"commands":["say a","give @p diamond"]})");
        // The expectation above has already advanced `expected_id`. In the first pass the message
        // carries 1, `expected_id` is then 2, and the reply must use 1.
        auto id = std::to_string(expected_id - 1);
        std::string done = c.done;
        done.replace(done.find('%'), 1, id);
        ASSERT_FALSE(mod.send(done));
        EXPECT_EQ(Bridge::result(std::move(result)), c.result);
    }
    mod.close();
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
}

TEST(Bridge, RunFailures) {
    // The 50 ms limit lets the unanswered run below end quickly with `no_reply_text`.
    Bridge bridge({50ms, 20ms});
    (void)bridge.port();
    EXPECT_EQ(Bridge::result(bridge.run({"say a"})), std::string(not_connected_text));
    // An empty list is refused before the connection is considered: the text is the same here,
    // without a mod, and below, with one.
    EXPECT_EQ(Bridge::result(bridge.run({})), std::string(no_commands_text));
    {
        FakeMod mod;
        bridge.connect(mod);
        EXPECT_EQ(Bridge::result(bridge.run({})), std::string(no_commands_text));
        // Never answered: the limit; a late answer changes nothing and the link stays.
        auto unanswered = bridge.run({"say a"});
        // Read now but answered only after the run has failed, so the reply carries the id of a
        // run that is over.
        const auto late = mod.receive();
        EXPECT_EQ(Bridge::result(std::move(unanswered)), std::string(no_reply_text));
        auto run = json::from_json<ModMessage>(late);
        ASSERT_TRUE(run);
        ASSERT_FALSE(mod.send(R"({"type":"done","id":)" +
                              std::to_string(std::get<ModRun>(run->value).id) + "}"));
        // The late reply is already on its way when this run starts. Its success shows that a
        // reply is matched by id and that the connection survived the earlier timeout.
        auto answered = bridge.run({"say b"});
        mod.answer(R"({"type":"done","id":%})");
        EXPECT_EQ(Bridge::result(std::move(answered)), std::nullopt);
        // The mod goes away while a run waits.
        auto orphan = bridge.run({"say c"});
        // Reading the message first proves that the run has reached the mod. Closing any earlier
        // could make the run fail with `not_connected_text` instead of `disconnected_text`.
        EXPECT_NE(mod.receive(), "(no message)");
        mod.close();
        EXPECT_EQ(Bridge::result(std::move(orphan)), std::string(disconnected_text));
    }
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
    EXPECT_EQ(Bridge::result(bridge.run({"say a"})), std::string(not_connected_text));
}

TEST(Bridge, SecondModIsRefusedUntilTheFirstLeaves) {
    Bridge bridge;
    FakeMod first;
    bridge.connect(first);
    {
        FakeMod second;
        // The refusal is an ordinary HTTP response given in place of the upgrade, so the second
        // client learns the reason and the first one's connection is not involved.
        EXPECT_EQ(second.connect(bridge.port()), websocket::error::upgrade_declined);
        EXPECT_EQ(second.response().result(), http::status::conflict);
        EXPECT_EQ(second.response().body(), "Un autre Minecraft est déjà connecté.");
    }
    auto result = bridge.run({"say a"});
    first.answer(R"({"type":"done","id":%})");
    EXPECT_EQ(Bridge::result(std::move(result)), std::nullopt);
    first.close();
    // The slot must be free before the third mod tries, or it could be refused like the second.
    // The wait also ensures that the connected status seen next belongs to the third.
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
    FakeMod third;
    bridge.connect(third);
    third.close();
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
}

// Any local program can take the one slot: one that says no hello gives it up once the hello
// limit has passed, and the game's mod, which says hello, gets it and keeps it.
TEST(Bridge, OnlyAConnectionThatSaysHelloKeepsTheSlot) {
    BridgeLimits limits{1s, 20ms};
    // Set by name while the other limits keep their usual test values. A connection now has 100 ms
    // to say hello.
    limits.hello = 100ms;
    Bridge bridge(limits);
    {
        FakeMod silent;
        bridge.connect(silent);
        ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
        EXPECT_EQ(silent.receive(), "(no message)");  // closed by the bridge
    }
    FakeMod mod;
    bridge.connect(mod);
    ASSERT_FALSE(mod.send(hello));
    ASSERT_TRUE(bridge.log.wait_until([](const auto& s) { return s.player == "Steve"; }));
    // A silent connection to a second bridge, opened after the mod's, is dropped once its own
    // limit has passed: by then the mod's limit has passed too.
    Bridge witness(limits);
    FakeMod silent;
    witness.connect(silent);
    ASSERT_TRUE(witness.log.wait_until(is_disconnected));
    // The hello lifted the limit for this connection: it outlived a silent one that was opened
    // later with the same 100 ms.
    EXPECT_TRUE(bridge.state->status().connected);
    auto result = bridge.run({"say a"});
    mod.answer(R"({"type":"done","id":%})");
    EXPECT_EQ(Bridge::result(std::move(result)), std::nullopt);
    mod.close();
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
}

TEST(Bridge, OtherRequestsAreRefusedWithoutDisturbingTheMod) {
    Bridge bridge;
    FakeMod mod;
    bridge.connect(mod);
    ASSERT_FALSE(mod.send(hello));
    const auto port = bridge.port();
    struct Case {
        std::string name;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        unsigned status;
        std::string body;
    };
    // A complete upgrade request written by hand, so a refusal comes from the path or the origin
    // and not from a missing header.
    const std::vector<std::pair<std::string, std::string>> upgrade = {
        {"Connection", "Upgrade"},
        {"Upgrade", "websocket"},
        {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    auto with_origin = upgrade;
    // Browsers add this header to the WebSocket requests of a page, while the FakeMod's handshake
    // sends none. It is the only thing that sets the "a browser page" case apart from a valid
    // request.
    with_origin.emplace_back("Origin", "https://exemple.fr");
    const Case cases[] = {
        {"another path", "/autre", upgrade, 404, "Adresse inconnue."},
        {"the root", "/", upgrade, 404, "Adresse inconnue."},
        {"a longer path", "/minecraft/x", upgrade, 404, "Adresse inconnue."},
        {"no upgrade", "/minecraft", {}, 426, "Connexion WebSocket attendue."},
        {"a browser page", "/minecraft", with_origin, 403, "Connexion refusée."},
    };
    // The mod holds the slot throughout, yet the answers are 404, 426 and 403, not the 409 a
    // second mod gets: path, upgrade and origin are judged before the slot.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(http_get(port, c.target, c.headers), std::pair(c.status, c.body));
    }
    // The same refusal as seen by a WebSocket client, which gets `upgrade_declined` and can still
    // read the 404.
    FakeMod wrong;
    EXPECT_EQ(wrong.connect(port, "/autre"), websocket::error::upgrade_declined);
    EXPECT_EQ(wrong.response().result(), http::status::not_found);

    EXPECT_TRUE(bridge.state->status().connected);
    auto result = bridge.run({"say a"});
    mod.answer(R"({"type":"done","id":%,"error":"non"})");
    EXPECT_EQ(Bridge::result(std::move(result)), "non");
    mod.close();
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
}

TEST(Bridge, UnreadableMessagesAreDropped) {
    Bridge bridge({1s, 20ms, 1024});
    FakeMod mod;
    bridge.connect(mod);
    // Well formed and with every field of a hello, so only its size, over 4096 bytes against the
    // 1024 given above, can get it dropped. The player "X" would betray it in the log.
    const std::string oversized_hello = R"({"type":"hello","world":")" + std::string(4096, 'w') +
                                        R"(","player":"X","minecraft":"26.3","mod_version":"1"})";
    // After the two oversized texts come one that is not JSON, a hello without its other fields,
    // an unknown type, a reply to a run that was never started, and an empty message.
    const std::string dropped[] = {
        oversized_hello,
        std::string(1024 * 1024, 'x'),
        "pas du json",
        R"({"type":"hello","world":"sans joueur"})",
        R"({"type":"inconnu"})",
        R"({"type":"done","id":999})",
        "",
    };
    for (const auto& text : dropped) ASSERT_FALSE(mod.send(text));
    ASSERT_FALSE(mod.send(hello, true));  // binary frames are not messages of the mod
    // Messages travel in order on one connection, so once this hello shows in the log the bridge
    // has read past those before it. It also proves that none of them closed the connection.
    ASSERT_FALSE(mod.send(hello));
    ASSERT_TRUE(bridge.log.wait_until([](const auto& s) { return s.player == "Steve"; }));
    for (const auto& status : bridge.log.all()) EXPECT_NE(status.player, "X");
    auto result = bridge.run({"say a"});
    mod.answer(R"({"type":"done","id":%})");
    EXPECT_EQ(Bridge::result(std::move(result)), std::nullopt);
    mod.close();
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
}

TEST(Bridge, TakenPortIsRetriedUntilFree) {
    asio::io_context io;
    // Held by pointer so that the port can be released in the middle of the test. Binding to port
    // 0 first yields a number that this test then owns.
    auto taken =
        std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto port = taken->local_endpoint().port();
    Bridge bridge({1s, 20ms}, port);
    // A failed attempt is reported as a status that is not listening. Waiting for it ensures that
    // the bridge has really met the taken port, so the zero read next is the outcome of that
    // attempt.
    ASSERT_TRUE(bridge.log.wait_until([](const auto& s) { return !s.listening; }));
    EXPECT_EQ(bridge.state->port(), 0);
    EXPECT_FALSE(bridge.state->status().listening);
    // Destroying the acceptor closes its socket, and a later attempt of the bridge can then bind
    // the same number.
    taken.reset();
    ASSERT_TRUE(bridge.log.wait_until(is_listening));
    EXPECT_EQ(bridge.state->port(), port);
    FakeMod mod;
    bridge.connect(mod);
    mod.close();
    ASSERT_TRUE(bridge.log.wait_until(is_disconnected));
}

// The variable is left at "0" at the end, so a program started later in the same process asks for
// a port chosen by the system.
TEST(Bridge, PortFromTheEnvironment) {
    struct Case {
        const char* value;
        std::uint16_t port;
    };
    // The whole text must be a decimal number from 0 to 65535; anything else gives the default.
    // "65536" does not wrap round to 0, "12ab" is not cut to 12, and a sign is refused even when
    // the number would fit.
    const Case cases[] = {{nullptr, 47811}, {"", 47811},      {"0", 0},
                          {"5000", 5000},   {"65535", 65535}, {"65536", 47811},
                          {"-1", 47811},    {"12ab", 47811},  {"+80", 47811}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // A null value stands for an unset variable, which `setenv` cannot express.
        if (c.value)
            ::setenv("BRIVOL_MINECRAFT_PORT", c.value, 1);
        else
            ::unsetenv("BRIVOL_MINECRAFT_PORT");
        EXPECT_EQ(configured_minecraft_port(), c.port);
    }
    ::setenv("BRIVOL_MINECRAFT_PORT", "0", 1);
}

// A started headless program whose game folder is a temporary one.
struct Program {
    // APPDATA is set before the program is installed and started, so a lookup of the game folder
    // at either moment finds the temporary one. The variable belongs to the whole process: two
    // Programs alive together would both use the folder of the later one.
    Program() : shell(AppContext{compiled_config(), nullptr}, dir.path / "data") {
        ::setenv("APPDATA", dir.path.c_str(), 1);
        install_app(shell);
        EXPECT_TRUE(shell.host().start());
    }
    // Runs before the members are destroyed, and keeps a later test from inheriting the path of
    // this program's folder.
    ~Program() { ::unsetenv("APPDATA"); }
    // Blocks until the command has answered. Commands that need the mod's reply go through
    // `shell.call` instead, so the test can act before it waits.
    Answer call(std::string name) { return wait(shell.call(std::move(name), json::Object{})); }
    fs::path game() const { return dir.path / ".minecraft"; }
    fs::path mods() const { return game() / "mods"; }
    // The content "old" differs from the real archive, so a file that was not replaced can be told
    // apart. Called on `mods()` itself, it puts a plain file where the folder belongs.
    void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "old";
    }
    // A set, since a directory is listed in no fixed order. The iterator throws when the mods
    // folder does not exist.
    std::set<std::string> mod_folder() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(mods()))
            names.insert(entry.path().filename().string());
        return names;
    }
    TempDir dir;
    HeadlessShell shell;
};

const Answer null_answer{true, "null"};

// Uses the program's own serialiser, so it cannot notice a renamed field; the first setup test
// spells the JSON out once for that.
std::string setup_json(bool found, bool fabric, bool installed, bool outdated) {
    return json::to_json(MinecraftSetup{found, fabric, installed, outdated});
}

TEST(MinecraftInstall, SetupReportsTheGameFolder) {
    Program program;
    EXPECT_EQ(program.call("minecraft_setup"),
              (Answer{true, setup_json(false, false, false, false)}));
    // Creating "versions" also creates the game folder above it, which is what turns
    // `minecraft_found` to true.
    fs::create_directories(program.game() / "versions");
    EXPECT_EQ(program.call("minecraft_setup"),
              (Answer{true, R"({"minecraft_found":true,"fabric_installed":false,)"
                            R"("mod_installed":false,"mod_outdated":false})"}));
    struct Case {
        std::string entry;
        bool fabric;
    };
    // The name must start with "fabric-loader-" in lower case and end with exactly "-26.3":
    // "26.3.1" and "26.3.json" both fail on the ending. Each entry is created as a folder, so the
    // ".json" one is refused for its name and not for being a file.
    const Case cases[] = {
        {"fabric-loader-1.2.3-26.3", true},        {"fabric-loader-1.2.3-26.2", false},
        {"Fabric-Loader-1.2.3-26.3", false},       {"fabric-loader-1.2.3-26.3.1", false},
        {"fabric-loader-0.16.0-26.3.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto entry = program.game() / "versions" / c.entry;
        fs::create_directory(entry);
        EXPECT_EQ(program.call("minecraft_setup"),
                  (Answer{true, setup_json(true, c.fabric, false, false)}));
        // Removed in each pass, so that the accepted entry cannot make the next case true.
        fs::remove(entry);
    }
}

TEST(MinecraftInstall, InstallReplacesOlderVersions) {
    struct Case {
        std::string name;
        std::vector<std::string> before;
        std::string setup_before;
        std::set<std::string> after;
    };
    const std::string current(mod_file_name);
    // Any file recognised as this mod counts as installed, but it is outdated only while the
    // current file name is missing: "older and current" is therefore not outdated. A ".zip" ending
    // or a capital B makes a file someone else's, and installing leaves it alone.
    const Case cases[] = {
        {"no mods folder", {}, setup_json(true, false, false, false), {current}},
        {"an older version",
         {"brivol-minecraft-0.9.0.jar"},
         setup_json(true, false, true, true),
         {current}},
        {"older and current",
         {"brivol-minecraft-0.9.0.jar", current},
         setup_json(true, false, true, false),
         {current}},
        {"files of others",
         {"brivol-minecraft-1.0.0.zip", "Brivol-minecraft-1.0.0.jar", "autre-mod.jar"},
         setup_json(true, false, false, false),
         {"brivol-minecraft-1.0.0.zip", "Brivol-minecraft-1.0.0.jar", "autre-mod.jar", current}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        // Only the game folder is created. In the first case there is no file to touch, so the
        // install itself has to create the mods folder.
        fs::create_directories(program.game());
        for (const auto& name : c.before) program.touch(program.mods() / name);
        EXPECT_EQ(program.call("minecraft_setup"), (Answer{true, c.setup_before}));
        EXPECT_EQ(program.call("minecraft_install_mod"), null_answer);
        EXPECT_EQ(program.mod_folder(), c.after);
        // The archive is compared byte for byte, reading at most 1 MiB. In "older and current" the
        // current name held "old" before, so this also proves that the file is overwritten.
        EXPECT_EQ(read_file(program.mods() / mod_file_name, 1 << 20).value(), mod_archive());
        EXPECT_EQ(program.call("minecraft_setup"),
                  (Answer{true, setup_json(true, false, true, false)}));
        // Installing again over the current version succeeds and changes nothing in the folder.
        EXPECT_EQ(program.call("minecraft_install_mod"), null_answer);
        EXPECT_EQ(program.mod_folder(), c.after);
    }
}

TEST(MinecraftInstall, FolderNamedLikeAModStays) {
    Program program;
    // An empty folder with a mod's name is listed and reported as an outdated mod. A plain remove
    // would succeed on it, so its presence after the install shows that folders are spared.
    fs::create_directories(program.mods() / "brivol-minecraft-0.8.0.jar");
    EXPECT_EQ(list_mod_files(program.mods()),
              std::vector<fs::path>{program.mods() / "brivol-minecraft-0.8.0.jar"});
    EXPECT_EQ(program.call("minecraft_setup"), (Answer{true, setup_json(true, false, true, true)}));
    EXPECT_EQ(program.call("minecraft_install_mod"), null_answer);
    EXPECT_EQ(program.mod_folder(),
              (std::set<std::string>{"brivol-minecraft-0.8.0.jar", std::string(mod_file_name)}));
    EXPECT_TRUE(list_mod_files(program.dir.path / "absent").empty());
}

TEST(MinecraftInstall, Failures) {
    Program program;
    const Answer not_installed{false, json::to_json(std::string(not_installed_text))};
    EXPECT_EQ(program.call("minecraft_install_mod"), not_installed);
    // The refusal must not create the game folder, or the next setup would report a game that is
    // not there.
    EXPECT_FALSE(fs::exists(program.game()));
    program.touch(program.mods());  // a file where the folder belongs
    EXPECT_EQ(program.call("minecraft_install_mod"),
              (Answer{false, R"("Le dossier mods n'a pas pu être créé : Not a directory")"}));
    fs::remove(program.mods());
    program.touch(program.mods() / "brivol-minecraft-0.9.0.jar");

    // A write that fails leaves the old mod and no temporary file.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with "File too large" and the command can report it.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The archive is longer than 16 bytes, so the copy cannot complete. Only the soft limit is
    // lowered; the hard one stays, which allows the old value to be put back.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for the whole process, so nothing but this call runs under it, and it is
    // lifted before the checks.
    const auto answer = program.call("minecraft_install_mod");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(answer, (Answer{false, R"("Le mod n'a pas pu être copié : File too large")"}));
    EXPECT_EQ(program.mod_folder(), std::set<std::string>{"brivol-minecraft-0.9.0.jar"});
}

TEST(MinecraftInstall, HomeFolderWithoutAppData) {
    Program program;
    ::unsetenv("APPDATA");
    // The fallback is built on HOME, which must be set when this test runs. An APPDATA that is set
    // but empty counts as absent.
    const fs::path home = std::getenv("HOME");
    EXPECT_EQ(game_folder(), home / ".minecraft");
    ::setenv("APPDATA", "", 1);
    EXPECT_EQ(game_folder(), home / ".minecraft");
}

TEST(MinecraftInstall, SaveModWhereTheUserChooses) {
    Program program;
    const auto chosen = program.dir.path / "mon-mod.jar";
    program.shell.host().push_save_answer(chosen);
    EXPECT_EQ(program.call("minecraft_save_mod"), (Answer{true, "true"}));
    EXPECT_EQ(read_file(chosen, 1 << 20).value(), mod_archive());
    // An empty answer stands for a dialog that was cancelled. That is a success whose value is
    // false, not an error.
    program.shell.host().push_save_answer(std::nullopt);
    EXPECT_EQ(program.call("minecraft_save_mod"), (Answer{true, "false"}));
    // The parent folder does not exist and is not created for the user: the system's reason ends
    // up in the message.
    program.shell.host().push_save_answer(program.dir.path / "absent" / "mod.jar");
    EXPECT_EQ(
        program.call("minecraft_save_mod"),
        (Answer{false, R"("Le mod n'a pas pu être enregistré : No such file or directory")"}));
}

TEST(MinecraftInstall, OpenModsFolder) {
    Program program;
    const Answer not_installed{false, json::to_json(std::string(not_installed_text))};
    EXPECT_EQ(program.call("minecraft_open_mods"), not_installed);
    // The game folder is checked before the mods folder, and each absence has its own message.
    // Unlike installing, opening does not create the mods folder.
    fs::create_directories(program.game());
    EXPECT_EQ(
        program.call("minecraft_open_mods"),
        (Answer{false, R"("Le dossier mods n'existe pas encore : installe d'abord le mod.")"}));
    fs::create_directories(program.mods());
    EXPECT_EQ(program.call("minecraft_open_mods"), null_answer);
    // Exactly one entry: the two refused calls above opened nothing.
    EXPECT_EQ(program.shell.host().opened(), std::vector<std::string>{program.mods().string()});
}

TEST(MinecraftCommands, StatusAndTestThroughTheProgram) {
    Program program;
    auto bridge = program.shell.state<BridgeState>();
    ASSERT_TRUE(bridge);
    // The bridge starts listening in the background, so its port is read only after the first
    // event.
    ASSERT_TRUE(program.shell.host().wait_for_event("minecraft-status", limit));
    const auto port = bridge->port();
    EXPECT_NE(port, 0);
    EXPECT_NE(port, minecraft_port);
    const std::string listening =
        R"({"listening":true,"connected":false,"world":"","player":"","minecraft":"",)"
        R"("mod_version":""})";
    EXPECT_EQ(program.shell.host().events(),
              (std::vector<EmittedEvent>{{"minecraft-status", listening}}));
    EXPECT_EQ(program.call("minecraft_status"), (Answer{true, listening}));
    EXPECT_EQ(program.call("minecraft_test"),
              (Answer{false, json::to_json(std::string(not_connected_text))}));

    StatusLog log;
    // The first event has already passed, so the log starts empty and the next status it receives
    // comes from the connection below.
    program.shell.host().set_event_sink([record = log.record()](const EmittedEvent& e) {
        if (e.event == "minecraft-status")
            record(json::from_json<MinecraftStatus>(e.payload).value());
    });
    FakeMod mod;
    ASSERT_FALSE(mod.connect(port));
    ASSERT_TRUE(log.wait_until(is_connected));
    // Not waited for here: the command ends only after the mod has replied.
    auto test = program.shell.call("minecraft_test", json::Object{});
    // The id is 1 although the command was already tried above, so a call refused for want of a
    // mod uses up no id.
    EXPECT_EQ(mod.receive(),
              R"({"type":"run","id":1,"commands":["say Test Brivol : la connexion avec le jeu )"
              R"(fonctionne !","playsound minecraft:entity.experience_orb.pickup master @s"]})");
    ASSERT_FALSE(mod.send(R"({"type":"done","id":1,"error":"Joueur introuvable"})"));
    EXPECT_EQ(wait(std::move(test)), (Answer{false, R"("Joueur introuvable")"}));
    mod.close();
    ASSERT_TRUE(log.wait_until(is_disconnected));
    // The sink points into `log`, which is destroyed before `program`, so it must be detached
    // first.
    program.shell.host().set_event_sink(nullptr);
}

// A minecraft step of an action: its commands, placeholders filled from the run's event, reach
// the mod, and the mod's answer is the step's.
TEST(MinecraftCommands, ActionStepsGoThroughTheBridge) {
    Program program;
    auto bridge = program.shell.state<BridgeState>();
    ASSERT_TRUE(bridge);
    ASSERT_TRUE(program.shell.host().wait_for_event("minecraft-status", limit));
    // In a raw string, "\n" reaches the JSON parser as its line break. Of the lines, the one
    // starting with "#" and the empty one are dropped, and " /say" loses its space and slash.
    // {nickname}, {giftName} and {repeatCount} become LéaMartin, Rose and 5, while {points} has no
    // value here and stays as written. Three commands remain.
    const std::string action =
        R"({"id":"m","name":"Pluie","trigger":{"kind":"gift"},"steps":[{"type":"minecraft",)"
        R"("commands":"# pour {nickname}\n /say {nickname} offre {giftName}\n\n)"
        R"(give @p diamond {repeatCount}\nsay {points}"}]})";
    const auto test = [&] {
        return program.shell.call("actions_test", json::Object{{"action", action}});
    };
    EXPECT_EQ(wait(test()), (Answer{false, json::to_json(std::string(not_connected_text))}));

    StatusLog log;
    program.shell.host().set_event_sink([record = log.record()](const EmittedEvent& e) {
        if (e.event == "minecraft-status")
            record(json::from_json<MinecraftStatus>(e.payload).value());
    });
    FakeMod mod;
    ASSERT_FALSE(mod.connect(bridge->port()));
    // The step would find no mod if it ran before the bridge took the connection.
    ASSERT_TRUE(log.wait_until(is_connected));
    struct Case {
        std::string done;
        Answer answer;
    };
    const Case cases[] = {
        {R"({"type":"done","id":%})", null_answer},
        {R"({"type":"done","id":%,"error":"Joueur introuvable"})",
         {false, R"("Joueur introuvable")"}},
    };
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        auto answer = test();
        // The ids run 1, then 2: the attempt made without a mod took none.
        EXPECT_EQ(mod.receive(), R"({"type":"run","id":)" + std::to_string(++id) +
                                     R"(,"commands":["say LéaMartin offre Rose",)"
                                     R"("give @p diamond 5","say {points}"]})");
        std::string done = c.done;
        done.replace(done.find('%'), 1, std::to_string(id));
        ASSERT_FALSE(mod.send(done));
        EXPECT_EQ(wait(std::move(answer)), c.answer);
    }
    mod.close();
    ASSERT_TRUE(log.wait_until(is_disconnected));
    program.shell.host().set_event_sink(nullptr);
}

// The entries of a zip archive held in memory, by name.
std::map<std::string, std::string> unzip(std::string_view bytes) {
    std::map<std::string, std::string> entries;
    // The deleter frees the reader on both ways out, including the early return.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                  &archive_read_free);
    archive_read_support_format_zip(reader.get());
    // Bytes that cannot be opened give an empty map, which the caller's comparison of names then
    // rejects.
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return entries;
    archive_entry* entry = nullptr;
    // The loop ends at the end of the archive and on an error alike. The reader owns `entry`, so
    // the name and content are copied before the next header.
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        std::string content(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
        archive_read_data(reader.get(), content.data(), content.size());
        entries[archive_entry_pathname(entry)] = content;
    }
    return entries;
}

TEST(MinecraftInstall, ArchiveCarriesTheLoaderMetadataOnly) {
    const auto entries = unzip(mod_archive());
    std::vector<std::string> names;
    for (const auto& [name, content] : entries) names.push_back(name);
    // The map sorts by byte value, where capitals come before small letters: "META-INF" precedes
    // "fabric". Comparing the full list also catches an entry added by mistake.
    EXPECT_EQ(names, (std::vector<std::string>{"META-INF/MANIFEST.MF", "fabric.mod.json"}));
    auto metadata = json::parse(entries.at("fabric.mod.json"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->find("id")->as_string(), "brivol");
    // These values come from the program's own constants, so changing a version there without
    // changing the archive's metadata fails here.
    EXPECT_EQ(metadata->find("version")->as_string(), mod_version);
    EXPECT_EQ(metadata->find("depends")->find("minecraft")->as_string(), supported_game_version);
}

}  // namespace
}  // namespace brivol
