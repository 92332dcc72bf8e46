// The whole setup step against the fake live service: the program connects to the address of
// BRIVOL_BACKEND_URL and routes what the service says into the actions engine and the speech
// service; its requests reach the service.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <fstream>

#include "actions/engine.hpp"
#include "app/startup.hpp"
#include "service/server_bridge.hpp"
#include "shell/headless_host.hpp"
#include "support/fake_service.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

// The status comes before the welcome in these tests: with the service connected to the live,
// the watcher never asks TikTok.
constexpr std::string_view connected_status =
    R"({"type":"status","data":{"state":"connected","username":"ana.b","room_id":"9"}})";
constexpr std::string_view welcome_with_action =
    R"({"type":"welcome","data":{"email":"ana@example.com","account":{"user_id":1,"username":"ana.b","nickname":"Ana","avatar":null},"profiles":[],"active_profile":0,"overlay_base_url":"","overlay_key":"k","like_counter":{},"likes":{},"actions":[{"id":"a1","name":"Chrono","enabled":true,"trigger":{"kind":"gift"},"steps":[{"type":"timer","op":"add","seconds":30}]}]}})";
constexpr std::string_view gift_frame =
    R"({"type":"trigger","data":{"type":"gift","data":{"user":{"nickname":"Zoé","handle":"zoe","user_id":7,"avatar":null},"gift_id":5655,"name":"Rose","diamonds":1,"new_gifts":1,"combo_total":1,"streakable":true,"combo_ended":true}}})";
constexpr std::string_view comment_frame =
    R"({"type":"trigger","data":{"type":"comment","data":{"user":{"nickname":"Zoé","handle":"zoe","user_id":7,"avatar":null},"text":"bonjour tout le monde"}}})";
// One queued action whose step holds the queue worker: every other run waits in the queue.
constexpr std::string_view welcome_with_queued_action =
    R"({"type":"welcome","data":{"email":"ana@example.com","account":{"user_id":1,"username":"ana.b","nickname":"Ana","avatar":null},"profiles":[],"active_profile":0,"overlay_base_url":"","overlay_key":"k","like_counter":{},"likes":{},"actions":[{"id":"a1","name":"Pluie","enabled":true,"queued":true,"trigger":{"kind":"gift"},"steps":[{"type":"delay","ms":600000}]}]}})";
constexpr std::string_view hundred_gifts_frame =
    R"({"type":"trigger","data":{"type":"gift","data":{"user":{"nickname":"Zoé","handle":"zoe","user_id":7,"avatar":null},"gift_id":5655,"name":"Rose","diamonds":1,"new_gifts":100,"combo_total":100,"streakable":false,"combo_ended":true}}})";
constexpr std::string_view pause_actions_frame =
    R"({"type":"controls","data":{"actions_paused":true,"tts_paused":false,"alerts_paused":false}})";

// The program's setup step on the headless host, pointed at a fake service.
class ServiceLinkRun : public ::testing::Test {
protected:
    ServiceLinkRun() {
        if (const char* value = std::getenv("BRIVOL_BACKEND_URL"))
            previous = value;
        ::setenv("BRIVOL_BACKEND_URL", service.url().c_str(), 1);
        const auto folder = dir.path / "com.brivol.app";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "tts.json") << R"({"enabled":true})";
        shell.emplace(AppContext{compiled_config(), nullptr}, dir.path);
        shell->host().set_event_sink([this](const EmittedEvent& e) {
            {
                std::lock_guard lock(mutex);
                events.push_back(e);
            }
            changed.notify_all();
        });
        install_app(*shell);
    }
    ~ServiceLinkRun() override {
        shell.reset();
        if (previous)
            ::setenv("BRIVOL_BACKEND_URL", previous->c_str(), 1);
        else
            ::unsetenv("BRIVOL_BACKEND_URL");
    }

    // Waits (10 s at most) for an event whose payload contains `part`.
    bool wait_for_event(std::string_view name, std::string_view part) {
        return wait_for([&] {
            return std::any_of(events.begin(), events.end(), [&](const EmittedEvent& e) {
                return e.event == name && e.payload.find(part) != std::string::npos;
            });
        });
    }
    // Waits (10 s at most) until `done` holds for the events, checked under the lock.
    bool wait_for(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
    // Waits until the page saw the comment of `comment_frame` reach the speech service: waiting
    // or spoken, or, when the speech worker was quicker than the page's next delivery, its
    // outcome, an error since no voice is installed.
    bool wait_for_comment_read() {
        return wait_for([&] {
            return std::any_of(events.begin(), events.end(), [](const EmittedEvent& e) {
                return e.event == "tts-status" &&
                       (e.payload.find("bonjour tout le monde") != std::string::npos ||
                        e.payload.find(R"("error":")") != std::string::npos);
            });
        });
    }
    std::vector<EmittedEvent> recorded() {
        std::lock_guard lock(mutex);
        return events;
    }

    std::optional<std::string> previous;
    TempDir dir;
    FakeService service;
    std::optional<HeadlessShell> shell;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<EmittedEvent> events;
};

TEST_F(ServiceLinkRun, TheServiceReachesTheEngineAndTheSpeech) {
    ASSERT_TRUE(shell->host().start());
    ASSERT_TRUE(service.wait_for_open(1));
    ASSERT_TRUE(wait_for_event("server-connection", "true"));
    EXPECT_EQ(wait(shell->call("server_connected", json::Object{})).json, "true");

    ASSERT_TRUE(service.send_text(std::string(connected_status)));
    ASSERT_TRUE(service.send_text(std::string(welcome_with_action)));
    ASSERT_TRUE(service.send_text(std::string(gift_frame)));
    // The action's timer step goes back to the service as a request.
    ASSERT_TRUE(service.wait_for_frames(1));
    EXPECT_EQ(service.frames().at(0),
              ClientMessage_to_json(ClientMessage{ClientMessage::Timer{TimerOp::Add, 30}}));
    // The comment is handed to the speech service, which queues it to be read.
    ASSERT_TRUE(service.send_text(std::string(comment_frame)));
    EXPECT_TRUE(wait_for_comment_read());
    // A request of the page reaches the service as its canonical text.
    const Answer sent = wait(shell->call(
        "server_send", json::Object{{"message", std::string(R"({ "type" : "sync" })")}}));
    EXPECT_TRUE(sent.ok) << sent.json;
    ASSERT_TRUE(service.wait_for_frames(2));
    EXPECT_EQ(service.frames().at(1), R"({"type":"sync"})");

    // Each message reached the interface, in order, before what its routing caused.
    std::vector<std::string> relayed;
    for (const auto& e : recorded())
        if (e.event == "server")
            relayed.push_back(e.payload);
    EXPECT_EQ(relayed, (std::vector<std::string>{
                           std::string(connected_status), std::string(welcome_with_action),
                           std::string(gift_frame), std::string(comment_frame)}));
    const auto all = recorded();
    const auto gift_at =
        std::find(all.begin(), all.end(), EmittedEvent{"server", std::string(gift_frame)});
    const auto status_at = std::find_if(
        gift_at, all.end(), [](const EmittedEvent& e) { return e.event == "actions-status"; });
    EXPECT_NE(status_at, all.end());
}

// Every accepted run of a queued action changes the status the page sees; a storm of them
// neither holds up the frames that follow nor leaves the page behind.
TEST_F(ServiceLinkRun, AGiftStormLeavesLaterFramesRoutedAndThePageCurrent) {
    ASSERT_TRUE(shell->host().start());
    ASSERT_TRUE(service.wait_for_open(1));
    ASSERT_TRUE(service.send_text(std::string(connected_status)));
    ASSERT_TRUE(service.send_text(std::string(welcome_with_queued_action)));
    constexpr std::size_t runs = 20000;
    for (std::size_t sent = 0; sent < runs; sent += 100)
        ASSERT_TRUE(service.send_text(std::string(hundred_gifts_frame)));
    // The later frames: the pause, then a comment whose reading shows that it was routed.
    ASSERT_TRUE(service.send_text(std::string(pause_actions_frame)));
    ASSERT_TRUE(service.send_text(std::string(comment_frame)));
    ASSERT_TRUE(wait_for_comment_read());
    const auto engine = shell->state<ActionsEngine>();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->actions_paused());
    const auto status = engine->build_actions_status();
    EXPECT_EQ(status.running.size(), 1u);
    EXPECT_EQ(status.queued.size(), runs - 1);
    // The page ends with that state, the same text as the command's answer.
    const auto expected = ActionsStatus_to_json(status);
    EXPECT_TRUE(wait_for([&] {
        const auto last = std::find_if(events.rbegin(), events.rend(), [](const EmittedEvent& e) {
            return e.event == "actions-status";
        });
        return last != events.rend() && last->payload == expected;
    }));
    EXPECT_EQ(wait(shell->call("actions_status", json::Object{})), (Answer{true, expected}));
}

TEST_F(ServiceLinkRun, ALostLinkIsReportedAndOldRequestsAreDropped) {
    ASSERT_TRUE(shell->host().start());
    ASSERT_TRUE(service.wait_for_open(1));
    ASSERT_TRUE(wait_for_event("server-connection", "true"));
    ASSERT_TRUE(service.close());
    ASSERT_TRUE(wait_for_event("server-connection", "false"));
    ASSERT_TRUE(wait_for_event("server", R"({"type":"status","data":{"state":"disconnected"}})"));
    // While down the page is told so; the engine's queue side still takes requests, which the
    // next connection discards.
    const Answer refused = wait(
        shell->call("server_send", json::Object{{"message", std::string(R"({"type":"sync"})")}}));
    EXPECT_FALSE(refused.ok);
    const auto bridge = shell->state<ServerBridge>();
    ASSERT_NE(bridge, nullptr);
    ASSERT_TRUE(bridge->outgoing.queue.send(ClientMessage{ClientMessage::Sync{}}));
    // The reconnection comes after a second.
    ASSERT_TRUE(service.wait_for_handshakes(2));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
        return std::count(events.begin(), events.end(),
                          EmittedEvent{"server-connection", "true"}) == 2;
    }));
    lock.unlock();
    const Answer sent = wait(
        shell->call("server_send", json::Object{{"message", std::string(R"({"type":"logout"})")}}));
    EXPECT_TRUE(sent.ok) << sent.json;
    ASSERT_TRUE(service.wait_for_frames(1));
    EXPECT_EQ(service.frames(), std::vector<std::string>{R"({"type":"logout"})"});
}

}  // namespace
