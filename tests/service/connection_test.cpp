/*
 * Drives the client's service link against a fake server, first one handshake at a time and then
 * through the long-running connection task. The handshake tests go through open, which runs the
 * coroutine on a Runtime, blocks for its Result and leaves the test to compare raw headers, error
 * texts or socket options. The task tests build their ConnectionTask with task_for, whose hooks
 * write waits, events, drains, session starts and frames into one shared Recorder, so the order of
 * lines is what gets checked. A task test must wait for a number of lines before it reads the log,
 * because the task runs on other threads.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <future>
#include <regex>
#include <thread>

#include "async/runtime.hpp"
#include "service/connection.hpp"
#include "service/watch_inputs.hpp"
#include "support/fake_service.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

const std::string secret(64, 'a');
const std::string device(64, 'd');

// The context made here gets a root only when a certificate is passed, so the TLS tests decide
// exactly which issuer is accepted. The device id is handed over as a callable that returns its
// captured copy; an empty optional leads to a handshake without the device header.
ConnectOptions options_with(std::optional<std::string> id,
                            const TestCertificate* trusted = nullptr) {
    ConnectOptions options;
    options.tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    if (trusted)
        options.tls->add_certificate_authority(asio::buffer(trusted->cert_pem));
    options.device_id = [id] { return id; };
    options.attempt_limit = 5s;
    return options;
}

// Runs one awaitable on the runtime and waits for its value.
template <class T>
T run_on(Runtime& runtime, asio::awaitable<T> task) {
    // The promise lives on this stack frame and the coroutine writes to it by reference. That
    // holds because the function does not return before the value has arrived.
    std::promise<T> done;
    auto result = done.get_future();
    // The lambda itself is passed, not a coroutine already started from it: co_spawn then keeps
    // the closure, and the task moved into it, alive until the coroutine ends. An awaitable can
    // only be moved, hence the mutable lambda.
    asio::co_spawn(
        asio::make_strand(runtime.executor()),
        [&done, task = std::move(task)]() mutable -> asio::awaitable<void> {
            done.set_value(co_await std::move(task));
        },
        log_failure("test"));
    return result.get();
}

Result<ServiceSocket> open(Runtime& runtime, std::string url, ConnectOptions options) {
    return run_on(runtime, open_service_socket(std::move(url), secret, std::move(options)));
}

// The whole request is matched, not searched, so a missing, extra or reordered header fails the
// test. The second round has no device id and must leave that one line out while the rest stays
// the same.
TEST(ServiceConnection, HandshakeCarriesExactlyItsHeadersInOrder) {
    Runtime runtime(2, 1);
    FakeService service;
    for (const bool with_device : {true, false}) {
        SCOPED_TRACE(with_device ? "device" : "no device");
        // Counting first makes the wait below refer to this round's handshake: it waits for one in
        // the first round and for two in the second.
        const auto before = service.handshakes().size();
        auto socket = open(runtime, service.url("/ws?v=2"),
                           options_with(with_device ? std::optional(device) : std::nullopt));
        ASSERT_TRUE(socket) << socket.error().message;
        ASSERT_TRUE(service.wait_for_handshakes(before + 1));
        const std::string raw = service.handshakes().back();
        const std::string host = "127.0.0.1:" + std::to_string(service.port());
        // The key is 16 bytes in Base64, which gives 24 characters: 22 free ones and "==". The
        // last "\r\n" is the empty line that ends the header block, so nothing may follow the
        // device line.
        const std::regex expected(
            "GET /ws\\?v=2 HTTP/1\\.1\r\n"
            "Host: " +
            host +
            "\r\n"
            "Connection: Upgrade\r\n"
            "Upgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: [A-Za-z0-9+/]{22}==\r\n"
            "Authorization: Bearer " +
            secret + "\r\n" +
            (with_device ? "x-brivol-device: " + device + "\r\n" : std::string()) + "\r\n");
        EXPECT_TRUE(std::regex_match(raw, expected)) << raw;
    }
    // A fresh key at every attempt.
    const auto all = service.handshakes();
    auto key = [](const std::string& raw) {
        auto at = raw.find("Sec-WebSocket-Key: ");
        // The header name with its colon and space takes 19 characters and the key 24, which makes
        // 43.
        return raw.substr(at, 43);
    };
    EXPECT_NE(key(all[0]), key(all[1]));
}

TEST(ServiceConnection, FailedAttemptsSayWhy) {
    Runtime runtime(2, 1);
    FakeService service;
    // The answers are used up in order, one for each attempt: the first open below is refused with
    // a 403, the second gets no reply and runs into its time limit.
    service.answer_next({FakeService::Answer::Refuse, FakeService::Answer::Silent});
    auto refused = open(runtime, service.url(), options_with(device));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "HTTP error: 403 Forbidden");

    auto options = options_with(device);
    // Short, so that the test does not sit out the usual 5 s; the same number must come back in
    // the error text.
    options.attempt_limit = 300ms;
    auto silent = open(runtime, service.url(), options);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message, "IO error: connection attempt timed out after 300 ms");

    // Addresses refused before any network traffic.
    for (const char* url : {"ws://203.0.113.5/ws", " wss://127.0.0.1/ws", "http://127.0.0.1/ws",
                            "ws://127.0.0.1:80@203.0.113.7/ws", "ws://[::1]@203.0.113.7/ws"}) {
        SCOPED_TRACE(url);
        auto rejected = open(runtime, url, options_with(device));
        ASSERT_FALSE(rejected);
        EXPECT_EQ(rejected.error().message, "URL error: URL scheme not supported");
    }
    // Addresses the check allows and the dialler cannot read: no host is guessed for them, the
    // fake service's own port included.
    const std::string port = std::to_string(service.port());
    // In order: a bracket that is never closed, a query straight after the host, a port above
    // 65535, an IPv4 address in brackets, a second colon after the port, and user info before the
    // host.
    const std::string unreadable[] = {"ws://[::1",
                                      "wss://host?x",
                                      "wss://host:99999/ws",
                                      "wss://[127.0.0.1]/ws",
                                      "ws://127.0.0.1:" + port + ":1/ws",
                                      "wss://user@127.0.0.1:" + port + "/ws"};
    for (const auto& url : unreadable) {
        SCOPED_TRACE(url);
        // Establishes that the address passes the first check, so the error below has to come from
        // reading the host and port, not from the scheme check.
        ASSERT_TRUE(is_allowed_service_url(url));
        auto unread = open(runtime, url, options_with(device));
        ASSERT_FALSE(unread);
        EXPECT_EQ(unread.error().message, "URL error: the host and port cannot be read");
    }
    // The two are the refused and the silent attempt at the top. A third would mean that one of
    // the rejected addresses had been dialled after all.
    EXPECT_EQ(service.handshakes().size(), 2u);
}

// A connection needs both a trusted root and a certificate that covers the dialled host. The cases
// break one condition at a time, so each failure has a single possible cause.
TEST(ServiceConnection, TlsChecksTheHostName) {
    Runtime runtime(2, 1);
    const auto good = make_test_certificate("DNS:localhost,IP:127.0.0.1");
    const auto other = make_test_certificate("DNS:other.example");
    FakeService right(good);
    FakeService wrong(other);
    auto ok = open(runtime, right.url(), options_with(device, &good));
    EXPECT_TRUE(ok) << ok.error().message;
    // The same server by name: this time the certificate's DNS entry has to match, where the
    // attempt above relied on its IP entry.
    auto by_name = open(runtime, "wss://localhost:" + std::to_string(right.port()) + "/ws",
                        options_with(device, &good));
    EXPECT_TRUE(by_name) << by_name.error().message;
    // Trusted, but issued for another host.
    auto bad = open(runtime, wrong.url(), options_with(device, &other));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("TLS error: ")) << bad.error().message;
    // A host the roots do not vouch for.
    auto untrusted = open(runtime, right.url(), options_with(device, &other));
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().message.starts_with("TLS error: "));
    // The TLS failure comes before the upgrade request, so the bearer secret is never sent to a
    // host whose name does not match.
    EXPECT_EQ(wrong.handshakes().size(), 0u);
}

TEST(ServiceConnection, SocketKeepsTheLinkAlive) {
    Runtime runtime(2, 1);
    FakeService service;
    auto socket = open(runtime, service.url(), options_with(device));
    ASSERT_TRUE(socket);
    // The descriptor is only borrowed: socket owns it and has to stay in scope while the options
    // are read.
    const int fd = socket->native_handle();
    auto option = [fd](int level, int name) {
        int value = 0;
        socklen_t size = sizeof value;
        ::getsockopt(fd, level, name, &value, &size);
        return value;
    };
    // With these values a silent peer is noticed after about 50 s: 20 s of idle time, then 3
    // unanswered probes 10 s apart.
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 20);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    // Zero means that Nagle's algorithm stays on for this socket.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 0);
}

TEST(ServiceConnection, BackoffDoublesUpToFiveSeconds) {
    struct Case {
        std::chrono::seconds now, next;
    };
    // Doubling 4 s would give 8 s, which is cut to 5 s; from there the wait maps to itself.
    const Case cases[] = {{1s, 2s}, {2s, 4s}, {4s, 5s}, {5s, 5s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "after " << c.now.count() << " s");
        EXPECT_EQ(next_backoff(c.now), c.next);
    }
}

// What the connection task did, as the test sees it.
struct Recorder {
    // Guards log, which the task's hooks fill from runtime threads while the test thread reads it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;  // events, drains, session starts and waits, in order
    void add(std::string line) {
        {
            // The inner block releases the lock before the notification, so a woken waiter does
            // not run straight into a mutex that is still held.
            std::lock_guard lock(mutex);
            log.push_back(std::move(line));
        }
        changed.notify_all();
    }
    // Returns false once 10 s have passed without enough lines. On success there may already be
    // more than count lines, which is why callers compare a prefix of the log.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return log.size() >= count; });
    }
    // Hands out a copy, so the caller can walk through it while the task goes on adding lines.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex);
        return log;
    }
};

// Wires a task so that its visible steps end up in the recorder. With the default of -1 a session
// never ends the task, since the count of sessions starts at 1; a positive number makes that
// session the last.
ConnectionTask task_for(std::string url, Runtime& runtime, std::shared_ptr<Recorder> recorder,
                        std::shared_ptr<std::atomic<bool>> connected,
                        std::shared_ptr<WatchCell> cell, int sessions_before_end = -1) {
    ConnectionTask task;
    task.address = std::move(url);
    task.secret = secret;
    task.options = options_with(device);
    // Shortens the real waits while the hook below still reports the nominal ones. Unscaled, the
    // sixth "reconnect" line would come after 1 + 2 + 4 + 5 + 5 = 17 s, past the recorder's limit
    // of 10 s.
    task.pace.scale = 0.001;
    task.pace.on_wait = [recorder](std::string_view what, std::chrono::nanoseconds wait) {
        recorder->add(
            std::string(what) + " " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
    };
    task.inputs = cell;
    task.connected = connected;
    task.hooks.emit = [recorder](std::string event, std::string payload) {
        recorder->add(event + " " + payload);
    };
    task.hooks.drain_queue = [recorder, connected] {
        // The flag is sampled at the moment of the drain, so the log shows on which side of the
        // flag change the drain ran.
        recorder->add(std::string("drain, flag ") + (connected->load() ? "up" : "down"));
    };
    // Shared, because the count has to carry over from one session to the next, and each session
    // is a separate call of the hook.
    auto sessions = std::make_shared<int>(0);
    task.hooks.run_session = [recorder, connected, sessions_before_end,
                              sessions](ServiceSocket socket) -> asio::awaitable<bool> {
        recorder->add(std::string("session, flag ") + (connected->load() ? "up" : "down"));
        for (;;) {
            auto [ec, text] = co_await socket.read();  // g++ 12 rule 3
            if (ec)
                break;
            recorder->add("frame " + std::string(text));
        }
        // True tells the task to stop. With sessions_before_end at 2 the first session returns
        // false and leads to a reconnect, the second returns true.
        co_return ++*sessions == sessions_before_end;
    };
    (void)runtime;
    return task;
}

TEST(ServiceConnection, UnreachableServiceIsRetriedOnSchedule) {
    Runtime runtime(2, 1);
    // A port that nothing listens on any more.
    unsigned short port = 0;
    {
        FakeService gone;
        port = gone.port();
    }
    auto recorder = std::make_shared<Recorder>();
    auto connected = std::make_shared<std::atomic<bool>>(false);
    auto cell = std::make_shared<WatchCell>(runtime.executor());
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
    // Capture has to start before the task is spawned, or its first error line could be missed.
    testing::internal::CaptureStderr();
    spawn_service_connection(runtime.session_executor(),
                             task_for(url, runtime, recorder, connected, cell));
    ASSERT_TRUE(recorder->wait_for(6));
    runtime.stop();
    const std::string errors = testing::internal::GetCapturedStderr();
    const auto lines = recorder->lines();
    // There is no drain line among them: the queue is left alone as long as no link has opened.
    const std::vector<std::string> expected = {"reconnect 1000", "reconnect 2000",
                                               "reconnect 4000", "reconnect 5000",
                                               "reconnect 5000", "reconnect 5000"};
    // Only the first six are compared, as further retries may be logged before the runtime stops.
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 6), expected);
    // The whole captured text is compared, so six failed attempts must have printed one line
    // between them.
    EXPECT_EQ(errors,
              "cannot reach the Brivol server at " + url + ": IO error: Connection refused\n");
    EXPECT_FALSE(connected->load());
}

// An allowed address that the dialler cannot read fails like an unreachable service: one line
// per outage, retries on schedule, the link never up.
TEST(ServiceConnection, UnreadableAddressFailsEachAttemptWithTheUsualLine) {
    Runtime runtime(2, 1);
    FakeService service;
    auto recorder = std::make_shared<Recorder>();
    auto connected = std::make_shared<std::atomic<bool>>(false);
    auto cell = std::make_shared<WatchCell>(runtime.executor());
    // The fake server's real port stands before the extra ":1". A reader that settled for the
    // first number would reach the server and show up in its handshakes.
    const std::string url = "ws://127.0.0.1:" + std::to_string(service.port()) + ":1/ws";
    testing::internal::CaptureStderr();
    spawn_service_connection(runtime.session_executor(),
                             task_for(url, runtime, recorder, connected, cell));
    ASSERT_TRUE(recorder->wait_for(3));
    runtime.stop();
    const std::string errors = testing::internal::GetCapturedStderr();
    const auto lines = recorder->lines();
    const std::vector<std::string> expected = {"reconnect 1000", "reconnect 2000",
                                               "reconnect 4000"};
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3), expected);
    EXPECT_EQ(errors, "cannot reach the Brivol server at " + url +
                          ": URL error: the host and port cannot be read\n");
    EXPECT_FALSE(connected->load());
    EXPECT_EQ(service.handshakes().size(), 0u);
}

TEST(ServiceConnection, LinkUpAndDownAreReportedInOrder) {
    Runtime runtime(2, 1);
    FakeService service;
    auto recorder = std::make_shared<Recorder>();
    auto connected = std::make_shared<std::atomic<bool>>(false);
    auto cell = std::make_shared<WatchCell>(runtime.executor());
    // Starts from a connected live status, so that the final check can tell that losing the link
    // really reset it to disconnected.
    cell->update([](WatchInputs& v) { v.live_status.value = LiveStatus::Connected{"a", "1"}; });
    spawn_service_connection(runtime.session_executor(),
                             task_for(service.url(), runtime, recorder, connected, cell, 2));
    ASSERT_TRUE(service.wait_for_open(1));
    // Three lines are the drain, the link-up event and the session start; by then the flag and the
    // cell must both say connected.
    ASSERT_TRUE(recorder->wait_for(3));
    EXPECT_TRUE(connected->load());
    EXPECT_TRUE(cell->snapshot().first.service_connected);
    ASSERT_TRUE(service.send_text("hello"));
    ASSERT_TRUE(service.send_binary("binary bytes"));
    ASSERT_TRUE(service.close());
    ASSERT_TRUE(recorder->wait_for(11));
    const auto lines = recorder->lines();
    // The queue is drained while the flag is still down, and only then is the link reported up and
    // the session started. On loss, the link-down event and the disconnected status both precede
    // the wait for the next attempt.
    const std::vector<std::string> expected = {
        "drain, flag down",
        "server-connection true",
        "session, flag up",
        "frame hello",
        "frame binary bytes",
        "server-connection false",
        "server {\"type\":\"status\",\"data\":{\"state\":\"disconnected\"}}",
        "reconnect 1000",
        "drain, flag down",
        "server-connection true",
        "session, flag up",
    };
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 11), expected);
    // The second session ends the task: link down reported, no further attempt. The client's
    // handshake can end before the fake takes that connection as its current one.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // A false result means the fake has no connection to close yet, so the close is repeated for
    // up to 10 s.
    bool closed = service.close();
    while (!closed && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
        closed = service.close();
    }
    ASSERT_TRUE(closed);
    ASSERT_TRUE(recorder->wait_for(13));
    const auto after = recorder->lines();
    EXPECT_EQ(after[11], "server-connection false");
    EXPECT_EQ(after[12], "server {\"type\":\"status\",\"data\":{\"state\":\"disconnected\"}}");
    EXPECT_FALSE(connected->load());
    runtime.stop();
    // Still 13 after the stop: no "reconnect" line followed, so the true returned by the second
    // session ended the task.
    EXPECT_EQ(recorder->lines().size(), 13u);
    const auto inputs = cell->snapshot().first;
    EXPECT_FALSE(inputs.service_connected);
    EXPECT_TRUE(std::holds_alternative<LiveStatus::Disconnected>(inputs.live_status.value));
}

}  // namespace
