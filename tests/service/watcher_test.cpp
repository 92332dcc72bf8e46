#include <gtest/gtest.h>

#include <condition_variable>

#include "async/runtime.hpp"
#include "service/account.hpp"
#include "service/watcher.hpp"
#include "support/http_fake.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

std::string user_reply(std::string_view status, std::string_view room) {
    return R"({"statusCode":0,"data":{"user":{"id":"+42","status":)" + std::string(status) +
           R"(,"roomId":")" + std::string(room) + R"("}}})";
}

TEST(LiveWatcher, ReadsTikTokAnswers) {
    using K = RoomCheck::Kind;
    struct Case {
        const char* what;
        long status;
        std::string body;
        RoomCheck check;
    };
    const Case cases[] = {
        {"live", 200, user_reply("2", "123"), {K::Answered, true}},
        {"not live", 200, user_reply("4", "123"), {K::Answered, false}},
        {"live without a room", 200, user_reply("2", "0"), {K::Answered, false}},
        {"room status wins",
         200,
         R"({"data":{"liveRoom":{"status":2},"user":{"id":7,"status":4,"roomId":"9"}}})",
         {K::Answered, true}},
        {"room status not an integer",
         200,
         R"({"data":{"liveRoom":{"status":"2"},"user":{"id":7,"status":2,"roomId":"9"}}})",
         {K::Answered, true}},
        {"no status", 200, R"({"data":{"user":{"id":7,"roomId":"9"}}})", {K::Answered, false}},
        {"room id not a text",
         200,
         R"({"data":{"user":{"id":7,"status":2,"roomId":9}}})",
         {K::Answered, false}},
        {"not found by message",
         200,
         R"({"statusCode":5,"message":"user_not_found"})",
         {K::NotFound, false}},
        {"not found by code", 200, R"({"statusCode":19881007})", {K::NotFound, false}},
        {"not found with an error status",
         200,
         R"({"statusCode":19881007,"data":{}})",
         {K::NotFound, false}},
        {"other code", 200, R"({"statusCode":5,"data":{"user":{"id":7}}})", {K::Failed, false}},
        {"huge code counts as zero",
         200,
         R"({"statusCode":18446744073709551615,"data":{"user":{"id":7,"status":2,"roomId":"1"}}})",
         {K::Answered, true}},
        {"server error", 503, user_reply("2", "1"), {K::Failed, false}},
        {"not found status", 404, "{}", {K::Failed, false}},
        {"not JSON", 200, "<html>", {K::Failed, false}},
        {"no user", 200, R"({"statusCode":0,"data":{}})", {K::Failed, false}},
        {"user not an object", 200, R"({"data":{"user":[1]}})", {K::Failed, false}},
        {"id +", 200, R"({"data":{"user":{"id":"+"}}})", {K::Failed, false}},
        {"id -", 200, R"({"data":{"user":{"id":"-"}}})", {K::Failed, false}},
        {"id 0 text", 200, R"({"data":{"user":{"id":"0"}}})", {K::Failed, false}},
        {"id -5 text", 200, R"({"data":{"user":{"id":"-5"}}})", {K::Failed, false}},
        {"id 0", 200, R"({"data":{"user":{"id":0}}})", {K::Failed, false}},
        {"id 4.2", 200, R"({"data":{"user":{"id":4.2}}})", {K::Failed, false}},
        {"id negative", 200, R"({"data":{"user":{"id":-3}}})", {K::Failed, false}},
        {"id too large",
         200,
         R"({"data":{"user":{"id":"18446744073709551616"}}})",
         {K::Failed, false}},
        {"top level array", 200, "[1,2]", {K::Failed, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(room_check_of(HttpResponse{c.status, c.body}), c.check);
    }
    EXPECT_EQ(room_check_of(Result<HttpResponse>(Error{"Timeout was reached"})),
              (RoomCheck{K::Failed, false}));
}

TEST(LiveWatcher, UserNamesStayOneQueryValue) {
    EXPECT_EQ(room_check_url("http://h", "ana.b_1"),
              "http://h/api-live/user/room/?aid=1988&sourceType=54&uniqueId=ana.b_1");
    EXPECT_EQ(room_check_url("http://h", "a b&c#d"),
              "http://h/api-live/user/room/?aid=1988&sourceType=54&uniqueId=a%20b%26c%23d");
}

TEST(LiveWatcher, ConnectBackoff) {
    const std::pair<std::uint32_t, std::chrono::seconds> cases[] = {
        {1, 30s}, {2, 60s}, {3, 120s}, {4, 240s}, {5, 300s}, {9, 300s}};
    for (const auto& [n, wait] : cases) {
        SCOPED_TRACE(n);
        EXPECT_EQ(connect_backoff(n), wait);
    }
}

// The watcher against a fake TikTok, its events and waits recorded.
class WatcherRun : public ::testing::Test {
protected:
    explicit WatcherRun(double scale = 1.0) : runtime(2, 2), handle(runtime.executor()) {
        auto queue = make_work_queue<ClientMessage>();
        receiver.emplace(std::move(queue.second));
        account = std::make_shared<TikTokAccount>(
            dir.path / "tiktok-session.json", Stored{{"abc", "useast2a"}, "ana", "ana@example.com"},
            std::make_shared<ProtectionKeys>(dir.path / "key", false));
        account->set_owner_key("ana@example.com");
        WatcherTask task{
            [this](std::string event, std::string payload) { add(event + " " + payload); },
            account,
            queue.first,
            handle.wake,
            handle.inputs,
            handle.check_now,
            handle.current,
            room_checker(runtime.slow_pool(), tiktok.base()),
            TaskPace{scale,
                     [this](std::string_view what, std::chrono::nanoseconds wait) {
                         std::lock_guard lock(mutex);
                         waits.emplace_back(what,
                                            std::chrono::duration_cast<std::chrono::seconds>(wait));
                     }},
            [this] { return clock += 1000; },
        };
        spawn_watcher(runtime.executor(), std::move(task));
    }
    ~WatcherRun() override { runtime.stop(); }

    void add(std::string line) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(line));
        }
        changed.notify_all();
    }
    // The next event, or "none" after ten seconds.
    std::string next_event() {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 10s, [&] { return events.size() > taken; }))
            return "none";
        return events[taken++];
    }
    void reply(std::string body, unsigned status = 200) {
        tiktok.set("/api-live/user/room/?aid=1988&sourceType=54&uniqueId=ana.b_1",
                   {status, std::move(body), "application/json"});
    }
    void inputs(const std::function<void(WatchInputs&)>& change) { handle.inputs->update(change); }

    TempDir dir;
    FakeHttpServer tiktok;
    Runtime runtime;
    WatcherHandle handle;
    std::optional<OutgoingReceiver> receiver;
    std::shared_ptr<TikTokAccount> account;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::size_t taken = 0;
    std::vector<std::pair<std::string, std::chrono::seconds>> waits;
    std::atomic<std::uint64_t> clock{0};
};

TEST_F(WatcherRun, RoundsFollowTikTokAndTheService) {
    const std::string no_answer =
        R"(live-watch {"state":"waiting","checked_at_ms":null,"error":"TikTok ne répond pas, nouvel essai dans un instant."})";
    reply("{}", 503);
    inputs([](WatchInputs& v) {
        v.username = "ana.b_1";
        v.service_connected = true;
    });
    // The deadline was set while off: the first check comes at once.
    EXPECT_EQ(next_event(), no_answer);
    struct Step {
        const char* what;
        std::string body;
        std::string event;
    };
    const Step steps[] = {
        {"unknown account", R"({"statusCode":19881007})",
         R"(live-watch {"state":"waiting","checked_at_ms":null,"error":"Le compte @ana.b_1 est introuvable sur TikTok."})"},
        {"not live", user_reply("4", "1"),
         R"(live-watch {"state":"waiting","checked_at_ms":1000,"error":null})"},
        {"failure keeps the time", R"({"statusCode":7})",
         R"(live-watch {"state":"waiting","checked_at_ms":1000,"error":"TikTok ne répond pas, nouvel essai dans un instant."})"},
        {"not live again", user_reply("4", "1"),
         R"(live-watch {"state":"waiting","checked_at_ms":2000,"error":null})"},
        {"not live, new time", user_reply("4", "1"),
         R"(live-watch {"state":"waiting","checked_at_ms":3000,"error":null})"},
        {"live", user_reply("2", "77"), R"(live-watch {"state":"live"})"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        reply(s.body);
        handle.check_now->raise();
        EXPECT_EQ(next_event(), s.event);
    }
    // The connect request carries the stored session.
    auto request = receiver->try_next();
    ASSERT_TRUE(request);
    EXPECT_EQ(ClientMessage_to_json(*request),
              R"({"type":"connect","session":{"session_id":"abc","target_idc":"useast2a"}})");
    // The service refuses: its reason is shown and the next check waits five minutes.
    inputs([](WatchInputs& v) { v.refusal = "Live introuvable."; });
    EXPECT_EQ(next_event(),
              R"(live-watch {"state":"waiting","checked_at_ms":3000,"error":"Live introuvable."})");
    // Check-now does not wait for it.
    handle.check_now->raise();
    EXPECT_EQ(next_event(), R"(live-watch {"state":"live"})");
    // The service follows the live, then the link goes down.
    inputs([](WatchInputs& v) { v.live_status.value = LiveStatus::Connected{"ana.b_1", "77"}; });
    inputs([](WatchInputs& v) {
        v.service_connected = false;
        v.live_status = LiveStatus{};
    });
    EXPECT_EQ(next_event(), R"(live-watch {"state":"off"})");
    EXPECT_EQ(handle.current->get(), LiveWatch{LiveWatch::Off{}});
    // Every check asked TikTok as a browser would, without a cookie.
    const auto seen = tiktok.seen();
    ASSERT_EQ(seen.size(), 8u);
    for (const auto& request : seen) {
        std::map<std::string, std::string> headers;
        for (const auto& [name, value] : request.headers) headers[name] = value;
        EXPECT_EQ(headers["User-Agent"], std::string(desktop_browser_user_agent));
        EXPECT_EQ(headers["Accept-Language"], "fr-FR,fr;q=0.9,en;q=0.8");
        // Beside them only the client's transport headers: no cookie, not even libcurl's Accept.
        for (const auto& [name, value] : headers)
            EXPECT_TRUE(name == "Host" || name == "Accept-Encoding" || name == "User-Agent" ||
                        name == "Accept-Language")
                << name;
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::find(waits.begin(), waits.end(), std::pair{std::string("refusal"), 300s}) !=
                waits.end());
}

class FastWatcherRun : public WatcherRun {
protected:
    FastWatcherRun() : WatcherRun(0.001) {}
};

TEST_F(FastWatcherRun, ConnectRequestsBackOff) {
    reply(user_reply("2", "5"));
    inputs([](WatchInputs& v) {
        v.username = "ana.b_1";
        v.service_connected = true;
    });
    // live, then the connection-failure sentence, again and again, further apart each time.
    EXPECT_EQ(next_event(), R"(live-watch {"state":"live"})");
    EXPECT_EQ(
        next_event(),
        R"(live-watch {"state":"waiting","checked_at_ms":null,"error":"Ton live a commencé mais la connexion a échoué. Nouvel essai dans un moment."})");
    std::vector<std::chrono::seconds> backoffs;
    for (int i = 0; i < 12 && backoffs.size() < 6; ++i) {
        (void)next_event();
        std::lock_guard lock(mutex);
        backoffs.clear();
        for (const auto& [what, wait] : waits) {
            if (what == "connect back-off")
                backoffs.push_back(wait);
        }
    }
    ASSERT_GE(backoffs.size(), 6u);
    EXPECT_EQ(std::vector(backoffs.begin(), backoffs.begin() + 6),
              (std::vector<std::chrono::seconds>{30s, 60s, 120s, 240s, 300s, 300s}));
    EXPECT_GE(receiver->clear(), 6u);
}

}  // namespace
