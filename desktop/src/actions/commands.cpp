#include "actions/commands.hpp"

#include "actions/engine.hpp"
#include "json/record.hpp"
#include "triggers.hpp"

namespace brivol {

BRIVOL_COMPILE(ActionsTestArgs)

Result<ActionsStatus> actions_status(Invocation& invocation) {
    auto engine = invocation.record<ActionsEngine>("engine");
    if (!engine)
        return engine.error();
    return (*engine)->build_actions_status();
}

Result<void> actions_clear_queue(Invocation& invocation) {
    auto engine = invocation.record<ActionsEngine>("engine");
    if (!engine)
        return engine.error();
    (*engine)->empty_action_queue();
    return {};
}

boost::asio::awaitable<Result<void>> actions_test(Invocation invocation, ActionsTestArgs args) {
    auto engine = invocation.record<ActionsEngine>("engine");
    if (!engine)
        co_return engine.error();
    auto action = Action_from_json(args.action);
    if (!action)
        co_return Error{"Action invalide : " + action.error().message};
    LiveTrigger sample = sample_live_trigger(action->trigger);
    auto run = (*engine)->execute_run(
        EngineRun{std::make_shared<const Action>(std::move(*action)), std::move(sample)});
    if (auto error = co_await std::move(run))
        co_return Error{std::move(*error)};
    co_return Result<void>{};
}

}  // namespace brivol
