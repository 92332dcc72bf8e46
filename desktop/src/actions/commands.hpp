#pragma once

#include <memory>
#include <string>

#include "json/declare.hpp"
#include "model/actions_status.hpp"
#include "shell/command.hpp"

namespace brivol {

class ActionsEngine;

// Arguments of actions_test.
struct ActionsTestArgs {
    std::string action;
};
BRIVOL_RECORD(ActionsTestArgs, Strict, action)

// Commands on the record "engine". actions_status and actions_clear_queue run on the main
// thread; actions_test is a task of its own and answers when the run is over.
Result<ActionsStatus> actions_status(Invocation& invocation, std::shared_ptr<ActionsEngine> engine);
Result<void> actions_clear_queue(Invocation& invocation, std::shared_ptr<ActionsEngine> engine);
asio::awaitable<Result<void>> actions_test(Invocation invocation,
                                           std::shared_ptr<ActionsEngine> engine,
                                           ActionsTestArgs args);

}  // namespace brivol
