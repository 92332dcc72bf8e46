// The HTTP client against servers on this machine: failures told apart by kind, requests that
// wait without a thread, the headers that arrive, and credentials on a redirect.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.hpp"
#include "platform/http.hpp"
#include "support/http_fake.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

// A request through the transfers' thread, awaited from a coroutine on the runtime.
HttpResult<void> send_async(Runtime& runtime, const HttpClient& client, std::string url,
                            HttpRequest request, HttpSink sink = {}) {
    auto future = asio::co_spawn(runtime.executor(),
                                 client.send_async(runtime.http_transfers(), std::move(url),
                                                   std::move(request), std::move(sink)),
                                 asio::use_future);
    if (future.wait_for(20s) != std::future_status::ready) {
        HttpError stuck;
        stuck.message = "no end";
        return stuck;
    }
    return future.get();
}

// `count` requests to `url` started at once, each awaited from a coroutine on the runtime.
std::vector<std::future<HttpResult<void>>> start_requests(Runtime& runtime,
                                                          const HttpClient& client,
                                                          const std::string& url, int count) {
    std::vector<std::future<HttpResult<void>>> requests;
    for (int i = 0; i < count; ++i)
        requests.push_back(asio::co_spawn(runtime.executor(),
                                          client.send_async(runtime.http_transfers(), url, {}, {}),
                                          asio::use_future));
    return requests;
}

// Each request ended without its coroutine being resumed: dropped with the runtime.
void expect_dropped(std::vector<std::future<HttpResult<void>>>& requests) {
    for (auto& request : requests) {
        ASSERT_EQ(request.wait_for(10s), std::future_status::ready);
        EXPECT_THROW(request.get(), std::future_error);
    }
}

// This process's established TCP connections to `port` on 127.0.0.1, from the kernel's table.
std::size_t connections_to(unsigned short port) {
    std::set<std::string> own;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with("socket:["))
            own.insert(target.substr(8, target.size() - 9));
    }
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    std::size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        count += peer == remote && state == "01" && own.contains(inode);
    }
    return count;
}

// An io_context run on a thread of its own until the test ends. Declared after the transfers,
// it ends first: their threads may still hand it answers.
struct IoThread {
    IoThread() : runner([this] { io.run(); }) {}
    ~IoThread() {
        work.reset();
        runner.join();
    }
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread runner;
};

std::map<std::string, std::string> headers_of(const FakeHttpServer::Seen& seen) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : seen.headers) headers[name] = value;
    return headers;
}

}  // namespace

TEST(Http, FailuresAreToldApartByKind) {
    FakeHttpServer server;
    server.set("/large", {200, std::string(100, 'x')});
    server.set("/empty", {204, ""});
    SilentHttpServer silent;
    asio::io_context io;
    const std::string refused = [&io] {
        asio::ip::tcp::acceptor closed(io, {asio::ip::make_address("127.0.0.1"), 0});
        return "http://127.0.0.1:" + std::to_string(closed.local_endpoint().port()) + "/";
    }();
    const HttpSink stop_at_head{[](const HttpHead&) { return false; }, {}};
    struct Case {
        std::string url;
        HttpSink sink;
        HttpFailure failure;
        std::string message;
    };
    const Case cases[] = {
        {silent.base() + "/", {}, HttpFailure::timed_out, "Timeout was reached"},
        {refused, {}, HttpFailure::transport, "Couldn't connect to server"},
        {"http://a b/", {}, HttpFailure::transport, "URL using bad/illegal format or missing URL"},
        {server.base() + "/large", {}, HttpFailure::too_large, "the reply is larger than 10 bytes"},
        {server.base() + "/large", stop_at_head, HttpFailure::cancelled,
         "Failed writing received data to disk/application"},
        {server.base() + "/empty", stop_at_head, HttpFailure::cancelled,
         "the request was cancelled"},
    };
    const HttpClient client(HttpClientSettings{"", 500ms});
    Runtime runtime(1, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.max_body = 10;
        const auto blocking = client.send(c.url, request, c.sink);
        ASSERT_FALSE(blocking);
        EXPECT_EQ(blocking.error().failure, c.failure);
        EXPECT_EQ(blocking.error().message, c.message);
        const auto waited = send_async(runtime, client, c.url, request, c.sink);
        ASSERT_FALSE(waited);
        EXPECT_EQ(waited.error().failure, c.failure);
        EXPECT_EQ(waited.error().message, c.message);
    }
}

// An origin that answers, one that never does, a client without a time limit and a runtime
// with one thread of each kind.
struct HttpWaits : ::testing::Test {
    HttpWaits() { server.set("/ok", {200, "merci"}); }

    FakeHttpServer server;
    SilentHttpServer silent;
    const HttpClient client;
    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(1, 1, 1);
};

// Requests waiting on a server that never answers hold no thread: another one is answered
// meanwhile, and stopping the runtime drops them at once.
TEST_F(HttpWaits, WaitingRequestsHoldNoThread) {
    auto waiting = start_requests(*runtime, client, silent.base() + "/", 20);
    ASSERT_TRUE(silent.wait_accepted(20, 10s));
    std::string body;
    const auto answered = send_async(*runtime, client, server.base() + "/ok", {},
                                     {{}, [&body](std::string_view chunk) {
                                          body.append(chunk);
                                          return true;
                                      }});
    EXPECT_TRUE(answered) << answered.error().message;
    EXPECT_EQ(body, "merci");
    runtime.reset();
    expect_dropped(waiting);
}

// More requests than one origin may have in flight wait for their turn: a silent origin
// holds back no other, and every request to a live one is answered.
TEST_F(HttpWaits, RequestsBeyondAnOriginsTurnsWait) {
    auto waiting = start_requests(*runtime, client, silent.base() + "/", 300);
    for (auto& request : start_requests(*runtime, client, server.base() + "/ok", 300)) {
        ASSERT_EQ(request.wait_for(20s), std::future_status::ready);
        const auto result = request.get();
        EXPECT_TRUE(result) << result.error().message;
    }
    runtime.reset();
    expect_dropped(waiting);
}

// After a storm of requests to one origin, its connections close once none has come for a
// while: soon after it, where it needed more than the few kept for the next requests.
TEST(Http, AnOriginsFewConnectionsCloseOnceTheStormHasPassed) {
    FakeHttpServer server;
    server.set("/ok", {200, "merci"});
    server.set_keep_alive(true);
    const HttpClient client;
    HttpTransfers transfers(2, 6s);
    IoThread loop;
    auto& io = loop.io;
    std::vector<std::future<HttpResult<void>>> requests;
    for (int i = 0; i < 300; ++i)
        requests.push_back(asio::co_spawn(
            io, client.send_async(transfers, server.base() + "/ok", {}, {}), asio::use_future));
    for (auto& request : requests) {
        ASSERT_EQ(request.wait_for(20s), std::future_status::ready);
        const auto result = request.get();
        EXPECT_TRUE(result) << result.error().message;
    }
    // The storm's connections served it to its end; those beyond the few close after a short
    // calm, well before the idle ones do (the margin is for a busy machine).
    const auto calm = std::chrono::steady_clock::now() + 5s;
    while (connections_to(server.port()) > HttpTransfers::max_idle_connections &&
           std::chrono::steady_clock::now() < calm)
        std::this_thread::sleep_for(20ms);
    EXPECT_LE(connections_to(server.port()), HttpTransfers::max_idle_connections);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (connections_to(server.port()) > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(connections_to(server.port()), 0u);
    // Closed, not lost: the next request opens a connection again.
    EXPECT_TRUE(asio::co_spawn(io, client.send_async(transfers, server.base() + "/ok", {}, {}),
                               asio::use_future)
                    .get());
}

// A storm whose pace wavers keeps the connections of its busiest moments: the next wave takes
// them again instead of opening new ones.
TEST(Http, AStormsConnectionsServeItsWaves) {
    FakeHttpServer server;
    server.set("/ok", {200, "merci"});
    server.set_keep_alive(true);
    const HttpClient client;
    HttpTransfers transfers(1);
    IoThread loop;
    auto& io = loop.io;
    constexpr int waves = 20, wave = 40;
    for (int w = 0; w < waves; ++w) {
        std::vector<std::future<HttpResult<void>>> requests;
        for (int i = 0; i < wave; ++i)
            requests.push_back(asio::co_spawn(
                io, client.send_async(transfers, server.base() + "/ok", {}, {}), asio::use_future));
        for (auto& request : requests) {
            ASSERT_EQ(request.wait_for(20s), std::future_status::ready);
            EXPECT_TRUE(request.get());
        }
        std::this_thread::sleep_for(20ms);
    }
    // Each wave would open most of its connections again if those beyond the few kept closed
    // as it ended (434 for these 800 requests). The margin is for a busy machine, where a stall
    // of this thread between two waves is a calm that closes them all.
    EXPECT_LE(server.accepted(), static_cast<std::size_t>(5 * wave));
}

// A kept connection that the server closed while it was idle is not taken again: each next
// request opens its own, on a socket that often has the closed one's number.
TEST(Http, AConnectionTheServerClosedGivesWayToANewOne) {
    FakeHttpServer server;
    server.set("/ok", {200, "merci"});
    server.set_keep_alive(true);
    server.set_drops_kept(true);
    const HttpClient client;
    HttpTransfers transfers(1);
    IoThread loop;
    auto& io = loop.io;
    for (int i = 0; i < 5; ++i) {
        auto request = asio::co_spawn(
            io, client.send_async(transfers, server.base() + "/ok", {}, {}), asio::use_future);
        ASSERT_EQ(request.wait_for(20s), std::future_status::ready) << "request " << i;
        const auto result = request.get();
        EXPECT_TRUE(result) << result.error().message;
        // The close reaches this side before the next request.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (connections_to(server.port()) > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(server.accepted(), 5u);
}

// A request that waits for its turn has its time limit counting: it fails as one that timed
// out, once the limit has passed since the call.
TEST(Http, TheWaitForATurnCountsTowardTheTimeLimit) {
    SilentHttpServer silent;
    const HttpClient client(HttpClientSettings{"", 300ms});
    Runtime runtime(1, 1, 1);
    for (auto& request : start_requests(runtime, client, silent.base() + "/", 300)) {
        ASSERT_EQ(request.wait_for(20s), std::future_status::ready);
        const auto result = request.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().failure, HttpFailure::timed_out);
        EXPECT_EQ(result.error().message, "Timeout was reached");
    }
}

// libcurl's "Accept: */*" goes only with a request that does not list its headers itself.
TEST(Http, DefaultAcceptOnlyWhereAsked) {
    FakeHttpServer server;
    struct Case {
        bool default_accept;
        std::vector<HttpHeader> headers;
        std::optional<std::string> accept;  // as it arrives
    };
    const Case cases[] = {
        {true, {}, "*/*"},
        {false, {}, std::nullopt},
        {false, {{"Accept", "application/json"}}, "application/json"},
        {true, {{"Accept", "application/json"}}, "application/json"},
    };
    const HttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept.value_or("none"));
        HttpRequest request;
        request.default_accept = c.default_accept;
        request.headers = c.headers;
        ASSERT_TRUE(client.get(server.base() + "/", request));
        auto headers = headers_of(server.seen().back());
        EXPECT_EQ(headers.contains("Accept") ? std::optional(headers["Accept"]) : std::nullopt,
                  c.accept);
    }
}

// Authorization and Cookie headers follow a redirect within their origin only.
TEST(Http, CredentialsStayWithTheirOrigin) {
    FakeHttpServer first, other;
    first.set("/elsewhere", {302, "", std::nullopt, {{"Location", other.base() + "/landed"}}});
    first.set("/here", {302, "", std::nullopt, {{"Location", first.base() + "/landed"}}});
    first.set("/landed", {200, "ok"});
    other.set("/landed", {200, "ok"});
    HttpRequest request;
    request.headers = {{"Authorization", "Bearer secret"},
                       {"Cookie", "sessionid=abc"},
                       {"Accept-Language", "fr-FR"}};
    const HttpClient client;
    Runtime runtime(1, 1);
    const auto blocking = client.get(first.base() + "/elsewhere", request);
    ASSERT_TRUE(blocking);
    EXPECT_EQ(blocking->body, "ok");
    ASSERT_TRUE(send_async(runtime, client, first.base() + "/elsewhere", request));
    ASSERT_TRUE(client.get(first.base() + "/here", request));
    const auto elsewhere = other.seen();
    ASSERT_EQ(elsewhere.size(), 2u);
    for (const auto& seen : elsewhere) {
        auto headers = headers_of(seen);
        EXPECT_FALSE(headers.contains("Authorization"));
        EXPECT_FALSE(headers.contains("Cookie"));
        EXPECT_EQ(headers["Accept-Language"], "fr-FR");
    }
    const auto here = first.seen();
    ASSERT_EQ(here.size(), 4u);
    for (const auto& seen : here) {
        SCOPED_TRACE(seen.target);
        auto headers = headers_of(seen);
        EXPECT_EQ(headers["Authorization"], "Bearer secret");
        EXPECT_EQ(headers["Cookie"], "sessionid=abc");
    }
}
