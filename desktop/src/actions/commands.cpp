/*
 * Command handlers that pass a call on to the shared actions engine: read its status, empty its
 * queue, or try out an action sent as JSON.
 */
#include "actions/commands.hpp"

#include "actions/engine.hpp"
#include "json/record.hpp"
#include "rules/triggers.hpp"

namespace brivol {

BRIVOL_COMPILE(ActionsTestArgs)

Result<ActionsStatus> actions_status(Invocation&, std::shared_ptr<ActionsEngine> engine) {
    return engine->build_actions_status();
}

Result<void> actions_clear_queue(Invocation&, std::shared_ptr<ActionsEngine> engine) {
    engine->empty_action_queue();
    return {};
}

asio::awaitable<Result<void>> actions_test(Invocation, std::shared_ptr<ActionsEngine> engine,
                                           ActionsTestArgs args) {
    auto action = Action_from_json(args.action);
    if (!action)
        co_return Error{"Action invalide : " + action.error().message};
    // The test goes straight to execute_run, past cooldown and queue, with a sample event made for
    // the trigger; a failed step becomes the answer.
    LiveTrigger sample = sample_live_trigger(action->trigger);
    auto run = engine->execute_run(
        EngineRun{std::make_shared<const Action>(std::move(*action)), std::move(sample)});
    co_return co_await std::move(run);  // g++ 12 rule 1
}

}  // namespace brivol
