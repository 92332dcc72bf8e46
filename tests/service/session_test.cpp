#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <condition_variable>
#include <future>

#include "app/routes.hpp"
#include "async/runtime.hpp"
#include "service/account.hpp"
#include "service/connection.hpp"
#include "service/session.hpp"
#include "service/watch_inputs.hpp"
#include "support/fake_service.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

namespace mp11 = boost::mp11;
using MessageKinds = decltype(ServerMessage::value);

constexpr std::string_view welcome_text =
    R"({"type":"welcome","data":{"email":" Ana@Example.com ","account":{"user_id":1,"username":"ana.b","nickname":"Ana","avatar":null},"profiles":[],"active_profile":0,"overlay_base_url":"","overlay_key":"k","like_counter":{},"likes":{},"actions":[]}})";

// A connection task with a real session against the fake service; events, routed messages
// and diagnostics recorded.
class SessionRun : public ::testing::Test {
protected:
    SessionRun() : runtime(2, 1) {
        account = std::make_shared<TikTokAccount>(
            dir.path / "tiktok-session.json", Stored{{"s", "t"}, "ana", "bob@example.com"},
            std::make_shared<ProtectionKeys>(dir.path / "key", false));
        inputs = std::make_shared<WatchCell>(runtime.executor());
        auto queue = make_work_queue<ClientMessage>();
        sender.emplace(std::move(queue.first));
        receiver = std::make_shared<OutgoingReceiver>(std::move(queue.second));
    }
    ~SessionRun() override { runtime.stop(); }

    // Steps A and B stand-ins record the kinds that reach them, ahead of the real account and
    // watcher-input steps.
    template <class... Kinds>
    void record_steps(FrameRoutes& routes) {
        for (const char* step : {"A ", "B "}) {
            (routes.on<Kinds>([this, step](const Kinds&) {
                add(step + std::to_string(mp11::mp_find<MessageKinds, Kinds>::value));
            }),
             ...);
        }
    }

    void start() {
        const EmitEvent emit = [this](std::string event, std::string payload) {
            add(event + " " + payload);
        };
        auto routes = std::make_shared<FrameRoutes>();
        record_steps<ServerMessage::Welcome, ServerMessage::Status, ServerMessage::AccountDeleted>(
            *routes);
        add_frame_routes(*routes, {.emit = emit, .account = account, .inputs = inputs});
        ConnectionTask task;
        task.address = service.url();
        task.secret = std::string(64, 'a');
        task.options.device_id = [] { return std::nullopt; };
        task.pace.scale = 0.001;
        task.inputs = inputs;
        task.connected = connected;
        task.hooks.emit = emit;
        task.hooks.drain_queue = [r = receiver] { r->clear(); };
        task.hooks.run_session = [routes = std::shared_ptr<const FrameRoutes>(std::move(routes)),
                                  r = receiver,
                                  routing = runtime.routing_executor()](ServiceSocket socket) {
            return run_service_session(std::move(socket), routes, *r, routing);
        };
        spawn_service_connection(runtime.session_executor(), std::move(task));
    }
    void add(std::string line) {
        {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
        changed.notify_all();
    }
    bool wait_for_line(const std::string& line) {
        std::unique_lock lock(mutex);
        return changed.wait_for(
            lock, 10s, [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return lines;
    }

    TempDir dir;
    FakeService service;
    Runtime runtime;
    std::shared_ptr<TikTokAccount> account;
    std::shared_ptr<WatchCell> inputs;
    std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(false);
    std::optional<OutgoingSender> sender;
    std::shared_ptr<OutgoingReceiver> receiver;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

TEST_F(SessionRun, FramesAreRelayedThenRoutedInOrder) {
    // Queued while down: never sent.
    ASSERT_TRUE(sender->send(ClientMessage{ClientMessage::Sync{}}));
    testing::internal::CaptureStderr();
    start();
    ASSERT_TRUE(wait_for_line("server-connection true"));
    ASSERT_TRUE(service.wait_for_open(1));
    const std::string status =
        R"(  {"type":"status","data":{"state":"connected","username":"ana.b","room_id":"9"}}  )";
    ASSERT_TRUE(service.send_text(std::string(welcome_text) + " x"));  // trailing text: dropped
    ASSERT_TRUE(service.send_binary(std::string(welcome_text)));       // binary: ignored
    ASSERT_TRUE(service.send_ping());
    ASSERT_TRUE(service.send_text(std::string(welcome_text)));
    ASSERT_TRUE(service.send_text(status));
    ASSERT_TRUE(service.send_text(R"({"type":"account_deleted"})"));
    ASSERT_TRUE(wait_for_line("tiktok-link {\"connected\":false,\"username\":null}"));
    // Requests queued now go out as text frames, in order.
    ASSERT_TRUE(sender->send(ClientMessage{ClientMessage::Sync{}}));
    ASSERT_TRUE(sender->send(ClientMessage{ClientMessage::Connect{TikTokSession{"s", "t"}}}));
    ASSERT_TRUE(service.wait_for_frames(2));
    EXPECT_EQ(service.frames(),
              (std::vector<std::string>{
                  R"({"type":"sync"})",
                  R"({"type":"connect","session":{"session_id":"s","target_idc":"t"}})"}));
    ASSERT_TRUE(service.close());
    ASSERT_TRUE(
        wait_for_line("server {\"type\":\"status\",\"data\":{\"state\":\"disconnected\"}}"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(errors.starts_with("invalid message from the server: ")) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    auto lines = recorded();
    // Welcome (variant 0): relayed, A, B, then the owner changed and the stored session (of
    // another owner) was forgotten, with no link before or after: no "tiktok-link".
    const std::vector<std::string> expected = {
        "server-connection true",
        "server " + std::string(welcome_text),
        "A 0",
        "B 0",
        "server " + status,
        "A 6",
        "B 6",
        "server {\"type\":\"account_deleted\"}",
        "A 47",
        "B 47",
        "tiktok-link {\"connected\":false,\"username\":null}",
        "server-connection false",
        "server {\"type\":\"status\",\"data\":{\"state\":\"disconnected\"}}",
    };
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 13), expected);
    EXPECT_EQ(account->owner_key(), "ana@example.com");
    EXPECT_EQ(account->stored(), std::nullopt);
    const auto [value, version] = inputs->snapshot();
    EXPECT_EQ(value.username, "ana.b");
    EXPECT_TRUE(std::holds_alternative<LiveStatus::Disconnected>(value.live_status.value));
    // The task reconnects a millisecond later; it tells the page before the watcher's inputs, so
    // lines read after the inputs show whether they saw that second connection.
    lines = recorded();
    EXPECT_EQ(value.service_connected,
              std::count(lines.begin(), lines.end(), "server-connection true") > 1)
        << testing::PrintToString(lines);
}

// The relay sees every message first; then only the handlers of the message's kind run, in the
// order they were added.
TEST(FrameRoutes, RelayThenTheKindsHandlersInOrder) {
    using S = ServerMessage;
    std::vector<std::string> seen;
    FrameRoutes routes;
    routes.relay_to([&](std::string_view text) { seen.push_back("relay " + std::string(text)); });
    routes.on<S::Controls>([&](const S::Controls&) { seen.push_back("first"); });
    routes.on<S::SkipSpeech>([&](const S::SkipSpeech&) { seen.push_back("skip"); });
    routes.on<S::Controls>([&](const S::Controls& controls) {
        seen.push_back(controls.value.tts_paused ? "second, paused" : "second");
    });
    struct Case {
        const char* what;
        ServerMessage message;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"two handlers",
         {S::Controls{LiveControls{false, true, false}}},
         {"relay text", "first", "second, paused"}},
        {"one handler", {S::SkipSpeech{}}, {"relay text", "skip"}},
        {"none", {S::ClearActionQueue{}}, {"relay text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        routes.deliver("text", c.message);
        EXPECT_EQ(seen, c.seen);
    }
}

TEST(SessionRouting, WatchInputsFollowTheService) {
    struct Case {
        const char* what;
        std::string text;
        bool published;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"account",
         R"({"type":"account","data":{"user_id":1,"username":"ana","nickname":"A","avatar":null}})",
         true, std::nullopt},
        {"same account",
         R"({"type":"account","data":{"user_id":1,"username":"ana","nickname":"B","avatar":null}})",
         false, std::nullopt},
        {"refused", R"({"type":"live_refused","data":{"message":"Non."}})", true, "Non."},
        {"refused again", R"({"type":"live_refused","data":{"message":"Non."}})", false, "Non."},
        {"connecting keeps the refusal",
         R"({"type":"status","data":{"state":"connecting","username":"ana"}})", true, "Non."},
        {"connected clears it",
         R"({"type":"status","data":{"state":"connected","username":"ana","room_id":"1"}})", true,
         std::nullopt},
        {"logged out", R"({"type":"logged_out","data":{"overlay_base_url":""}})", true,
         std::nullopt},
        {"logged out again", R"({"type":"logged_out","data":{"overlay_base_url":""}})", false,
         std::nullopt},
    };
    asio::io_context io;
    auto inputs = std::make_shared<WatchCell>(io.get_executor());
    WatchCell& cell = *inputs;
    const FrameRoutes routes = make_frame_routes({.inputs = inputs});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = ServerMessage_from_json(c.text);
        ASSERT_TRUE(message) << message.error().message;
        const auto before = cell.version();
        routes.dispatch(*message);
        EXPECT_EQ(cell.version() != before, c.published);
        EXPECT_EQ(cell.snapshot().first.refusal, c.refusal);
    }
    EXPECT_EQ(cell.snapshot().first.username, std::nullopt);
}

TEST(SessionRouting, TheStoredSessionFollowsItsOwner) {
    struct Case {
        const char* what;
        std::optional<std::string> owner_before;
        std::optional<std::string> stored_owner;
        std::string text;
        bool kept;
        std::vector<std::string> events;
    };
    const std::string linked = R"(tiktok-link {"connected":true,"username":"ana"})";
    const std::string unlinked = R"(tiktok-link {"connected":false,"username":null})";
    const Case cases[] = {
        {"welcome of the owner, spaces and capitals",
         std::nullopt,
         "ana@example.com",
         std::string(welcome_text),
         true,
         {linked}},
        {"logged out without email",
         "ana@example.com",
         "ana@example.com",
         R"({"type":"logged_out","data":{"overlay_base_url":""}})",
         true,
         {unlinked}},
        {"logged out with another email",
         "ana@example.com",
         "ana@example.com",
         R"({"type":"logged_out","data":{"overlay_base_url":"","email":"bob@example.com"}})",
         false,
         {unlinked}},
        {"welcome of another account, nothing linked before",
         std::nullopt,
         "bob@example.com",
         std::string(welcome_text),
         false,
         {}},
        {"stored without owner", std::nullopt, std::nullopt, std::string(welcome_text), false, {}},
        {"account deleted",
         std::nullopt,
         "ana@example.com",
         R"({"type":"account_deleted"})",
         false,
         {unlinked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto record = std::make_shared<TikTokAccount>(
            dir.path / "tiktok-session.json", Stored{{"s", "t"}, "ana", c.stored_owner},
            std::make_shared<ProtectionKeys>(dir.path / "key", false));
        TikTokAccount& account = *record;
        ASSERT_TRUE(save_tiktok_session(account, *account.stored()));
        account.set_owner_key(c.owner_before);
        auto message = ServerMessage_from_json(c.text);
        ASSERT_TRUE(message) << message.error().message;
        std::vector<std::string> events;
        make_frame_routes(
            {.emit = [&](std::string e, std::string p) { events.push_back(e + " " + p); },
             .account = record})
            .dispatch(*message);
        EXPECT_EQ(account.stored().has_value(), c.kept);
        EXPECT_EQ(std::filesystem::exists(account.path()), c.kept);
        EXPECT_EQ(events, c.events);
    }
}

}  // namespace
