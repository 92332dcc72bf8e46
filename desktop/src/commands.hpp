#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core.hpp"

namespace brivol {

// One matched call as a command body sees it: the application, the arguments and the records.
class Invocation {
public:
    Invocation(Shell& shell, CommandCall call) : shell_(&shell), call_(std::move(call)) {}

    Shell& shell() const { return *shell_; }
    const std::string& name() const { return call_.name; }
    Reply& reply() { return call_.reply; }

    // The argument under `key`, read by the JSON layer's rules for T; an optional T may be
    // absent. A failure is the shell's invalid-args text.
    template <class T>
    Result<T> arg(std::string_view key) const {
        return read_arg<T>(call_, call_.name, key);
    }
    // The raw byte body, or nullptr when the call carried named arguments.
    const RawBody* body() const { return std::get_if<RawBody>(&call_.payload); }

    // A shared record by type; `key` names it in the error when it is not registered.
    template <class T>
    Result<std::shared_ptr<T>> record(std::string_view key) const {
        if (auto found = shell_->state<T>())
            return found;
        return missing_record(key);
    }

private:
    Error missing_record(std::string_view key) const;

    Shell* shell_;
    CommandCall call_;
};

// A successful reply: the result's JSON text.
inline Result<std::string> json_text(std::string text) {
    return {boost::system::in_place_value, std::move(text)};
}

// A synchronous body runs on the main thread; its result is the reply's JSON text.
using SyncBody = Result<std::string> (*)(Invocation&);
// An asynchronous body runs as its own task on the runtime.
using AsyncBody = asio::awaitable<Result<std::string>> (*)(Invocation);

// One entry of the command table: a body of either kind.
struct CommandEntry {
    std::string_view name;
    SyncBody sync = nullptr;
    AsyncBody async = nullptr;
};

// The program's commands, the one place that lists them.
std::span<const CommandEntry> command_table();

// The entry whose name is exactly `name`, or nullptr; allocates nothing.
const CommandEntry* find_command(std::string_view name);

// Main thread. True when the name is in the table: the call is then taken and answered once,
// at once (sync) or by its task (async). False leaves the call unanswered for the shell.
bool dispatch_command(Shell& shell, CommandCall& call);

}  // namespace brivol
