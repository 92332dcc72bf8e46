#include <gtest/gtest.h>

#include <string>

#include "actions/engine.hpp"
#include "app/commands.hpp"
#include "model/actions.hpp"
#include "shell/headless_host.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;

namespace {

// The program's commands on a headless shell with an actions engine registered as the setup
// step registers it (no service link, no audio).
struct EngineShell {
    EngineShell() : shell(AppContext{compiled_config(), nullptr}, dir.path) {
        shell.set_commands(command_table());
        EngineOutputs outputs;
        outputs.emit_state = state_emitter(shell);
        outputs.executor = shell.runtime().executor();
        outputs.fast_pool = &shell.runtime().fast_pool();
        outputs.slow_pool = &shell.runtime().slow_pool();
        outputs.http_transfers = &shell.runtime().http_transfers();
        outputs.http = std::make_shared<const HttpClient>();
        engine = std::make_shared<ActionsEngine>(std::move(outputs));
        engine->spawn_action_worker();
        shell.manage(engine);
        EXPECT_TRUE(shell.host().start());
    }
    Answer call(std::string name, json::Object args = {}) {
        return wait(shell.call(std::move(name), std::move(args)));
    }
    TempDir dir;
    HeadlessShell shell;
    std::shared_ptr<ActionsEngine> engine;
};

// An action nested `depth` levels deep (127 or 128) through random steps of one choice.
std::string nested_action(int depth) {
    const int randoms = 62;  // the action, its steps, then an object and an array each
    std::string text = R"({"id":"n","steps":[)";
    for (int i = 0; i < randoms; ++i) text += R"({"type":"random","choices":[)";
    text += depth == 127 ? R"({"type":"delay","ms":0})" : R"({"type":"random","choices":[]})";
    for (int i = 0; i < randoms; ++i) text += "]}";
    return text + "]}";
}

}  // namespace

TEST(ActionsCommands, TestRunsTheActionAsSent) {
    EngineShell s;
    struct Case {
        std::string action;
        Answer answer;
    };
    const Case cases[] = {
        {R"({"id":"a","name":"Vide","enabled":false,"cooldown_secs":60})", {true, "null"}},
        {"\n {\"id\":\"a\"}\n", {true, "null"}},
        {R"({"id":"b","name":"Roue","steps":[{"type":"wheel","slices":[]}]})",
         {false, "\"La roue n'a aucune part.\""}},
        {R"({"id":"c","steps":[{"type":"delay","ms":0},{"type":"counter","op":"add","amount":1}]})",
         {false, "\"Serveur Brivol injoignable : le compteur n'a pas changé.\""}},
        {R"({"id":"g","trigger":{"kind":"gift","gift":"specific","gift_ids":[1]},)"
         R"("steps":[{"type":"delay","ms":1}]})",
         {true, "null"}},
        {nested_action(127), {true, "null"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.substr(0, 60));
        EXPECT_EQ(s.call("actions_test", {{"action", c.action}}), c.answer);
    }
    const auto status = s.engine->build_actions_status();
    ASSERT_EQ(status.history.size(), std::size(cases));
    EXPECT_EQ(status.history[1].name, "Cadeau \u2192 pause");
    EXPECT_EQ(status.history[1].cause, "Léa Martin : Rose \u00D75");
    EXPECT_EQ(status.history.back().name, "Vide");
    EXPECT_EQ(status.history.back().error, std::nullopt);
    EXPECT_TRUE(status.running.empty());
}

TEST(ActionsCommands, TestRefusesWhatIsNotOneAction) {
    EngineShell s;
    struct Case {
        std::string action;
        std::string answer;
    };
    const Case cases[] = {
        {R"({"id":"a"} x)", "Action invalide : trailing characters at line 1 column 12"},
        {"", "Action invalide : EOF while parsing a value at line 1 column 0"},
        {R"({"id":7})",
         "Action invalide : invalid type: integer `7`, expected a string at line 1 column 7"},
        {nested_action(128), "Action invalide : recursion limit exceeded at line 1 column 1783"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.substr(0, 60));
        EXPECT_EQ(s.call("actions_test", {{"action", c.action}}),
                  (Answer{false, "\"" + c.answer + "\""}));
    }
    EXPECT_EQ(s.call("actions_test"),
              (Answer{false,
                      "\"invalid args `action` for command `actions_test`: command actions_test "
                      "missing required key action\""}));
    EXPECT_TRUE(s.engine->build_actions_status().history.empty());
}

TEST(ActionsCommands, StatusAndClearQueue) {
    EngineShell s;
    EXPECT_EQ(s.call("actions_status"),
              (Answer{true, R"({"running":[],"queued":[],"history":[]})"}));
    EXPECT_EQ(s.call("actions_test", {{"action", R"({"id":"a","name":"A"})"}}),
              (Answer{true, "null"}));
    EXPECT_EQ(s.call("actions_status").json,
              R"({"running":[],"queued":[],"history":[{"name":"A","cause":"Léa Martin : Rose )"
              "\u00D7"
              R"(5","at_ms":)" +
                  std::to_string(s.engine->build_actions_status().history[0].at_ms) +
                  R"(,"error":null}]})");
    EXPECT_EQ(s.call("actions_clear_queue"), (Answer{true, "null"}));
    EXPECT_TRUE(s.shell.host().wait_for_event("actions-status", std::chrono::seconds(5)));
}
