#pragma once

#include <string>

#include "json/declare.hpp"
#include "model/actions_status.hpp"
#include "shell/command.hpp"

namespace brivol {

// Arguments of actions_test.
struct ActionsTestArgs {
    std::string action;
};
BRIVOL_RECORD(ActionsTestArgs, Strict, action)

// Commands on the record "engine". actions_status and actions_clear_queue run on the main
// thread; actions_test is a task of its own and answers when the run is over.
Result<ActionsStatus> actions_status(Invocation& invocation);
Result<void> actions_clear_queue(Invocation& invocation);
boost::asio::awaitable<Result<void>> actions_test(Invocation invocation, ActionsTestArgs args);

}  // namespace brivol
