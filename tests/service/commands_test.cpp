#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "service/server_bridge.hpp"
#include "shell/headless_host.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

constexpr std::string_view unreachable =
    "\"Le serveur Brivol est injoignable. L'application réessaie toute seule, patiente un "
    "instant.\"";

class ServiceCommands : public ::testing::Test {
protected:
    ServiceCommands()
        : shell(AppContext{compiled_config(), nullptr}, dir.path),
          queue(make_work_queue<ClientMessage>()) {
        shell.set_commands(command_table());
        bridge = std::make_shared<ServerBridge>(
            ServerBridge{std::string(64, 'a'), ServiceSender{queue.first, connected}, nullptr,
                         std::make_shared<const HttpClient>()});
        shell.manage(bridge);
    }
    Answer send(std::string text) {
        return wait(shell.call("server_send", json::Object{{"message", std::move(text)}}));
    }

    TempDir dir;
    HeadlessShell shell;
    std::pair<OutgoingSender, OutgoingReceiver> queue;
    std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ServerBridge> bridge;
};

TEST_F(ServiceCommands, ServerSendReadsFirstThenLooksAtTheLink) {
    const std::string sync = R"({"type":"sync"})";
    // Down: an invalid text is still told as invalid, a valid one is refused.
    const Answer invalid = send(sync + " x");
    EXPECT_FALSE(invalid.ok);
    EXPECT_TRUE(invalid.json.starts_with("\"Message invalide : ")) << invalid.json;
    EXPECT_EQ(
        send(""),
        (Answer{false, "\"Message invalide : EOF while parsing a value at line 1 column 0\""}));
    EXPECT_EQ(send(sync), (Answer{false, std::string(unreachable)}));
    EXPECT_EQ(wait(shell.call("server_connected", json::Object{})), (Answer{true, "false"}));
    EXPECT_EQ(queue.second.clear(), 0u);
    // Up: queued in order, whatever the spacing.
    connected->store(true);
    EXPECT_EQ(wait(shell.call("server_connected", json::Object{})), (Answer{true, "true"}));
    EXPECT_EQ(send("  " + sync + "\n"), (Answer{true, "null"}));
    EXPECT_EQ(send(R"(["sync"])"), (Answer{true, "null"}));
    EXPECT_EQ(queue.second.clear(), 2u);
    // A message that is not a JSON string is the shell's own failure.
    const Answer object =
        wait(shell.call("server_send", json::Object{{"message", json::Object{{"type", "sync"}}}}));
    EXPECT_FALSE(object.ok);
    EXPECT_EQ(queue.second.clear(), 0u);
    // A queue whose receiving end is gone refuses like a link that is down.
    { auto gone = std::move(queue.second); }
    EXPECT_EQ(send(sync), (Answer{false, std::string(unreachable)}));
}

}  // namespace
