#include "shell/command.hpp"

#include "shell/command_table.hpp"

#include <boost/asio/co_spawn.hpp>

namespace brivol {

std::string_view Invocation::label() const {
    return command_label(call_.name);
}

Error Invocation::missing_record(std::string_view key) const {
    return Error{"state not managed for field `" + std::string(key) + "` on command `" +
                 call_.name + "`"};
}

void detail::spawn_command(Shell& shell, std::string name, asio::awaitable<void> task) {
    asio::co_spawn(shell.runtime().executor(), std::move(task), log_failure(name));
}

}  // namespace brivol
