/*
 * Queues an async command's coroutine on the runtime's executor, with log_failure as completion
 * handler.
 */
#include "shell/command_table.hpp"

#include <boost/asio/co_spawn.hpp>

namespace brivol {

void detail::spawn_command(Shell& shell, std::string name, asio::awaitable<void> task) {
    asio::co_spawn(shell.runtime().executor(), std::move(task), log_failure(name));
}

}  // namespace brivol
