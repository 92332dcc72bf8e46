#include "commands.hpp"

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <array>
#include <exception>

#include "coach.hpp"

namespace brivol {
namespace {

// Sorted by name. Commands of subsystems not built yet are absent, so the shell answers
// "Command X not found" for them until their bodies land.
constexpr std::array<CommandEntry, 4> table = {{
    {"coach_window_close", &coach_window_close, nullptr},
    {"coach_window_is_open", &coach_window_is_open, nullptr},
    {"coach_window_opacity", &coach_window_opacity, nullptr},
    {"coach_window_open", nullptr, &coach_window_open},
}};

constexpr bool sorted_table() {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (!(table[i - 1].name < table[i].name))
            return false;
    }
    return true;
}
static_assert(sorted_table(), "the command table is kept sorted by name");

void answer(Reply& reply, Result<std::string> result) {
    if (result)
        reply.ok(std::move(*result));
    else
        reply.fail(result.error().message);
}

asio::awaitable<void> run_async(AsyncBody body, Invocation invocation) {
    Reply reply = invocation.reply();
    try {
        answer(reply, co_await body(std::move(invocation)));
    } catch (const std::exception& e) {
        reply.fail(e.what());
    }
}

}  // namespace

Error Invocation::missing_record(std::string_view key) const {
    return Error{"state not managed for field `" + std::string(key) + "` on command `" +
                 call_.name + "`"};
}

std::span<const CommandEntry> command_table() {
    return table;
}

const CommandEntry* find_command(std::string_view name) {
    if (name.size() < 7 || name.size() > 21)
        return nullptr;
    auto it =
        std::lower_bound(table.begin(), table.end(), name,
                         [](const CommandEntry& e, std::string_view n) { return e.name < n; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

bool dispatch_command(Shell& shell, CommandCall& call) {
    const CommandEntry* entry = find_command(call.name);
    if (!entry)
        return false;
    if (entry->sync) {
        Invocation invocation(shell, std::move(call));
        try {
            answer(invocation.reply(), entry->sync(invocation));
        } catch (const std::exception& e) {
            invocation.reply().fail(e.what());
        }
        return true;
    }
    asio::co_spawn(shell.runtime().executor(),
                   run_async(entry->async, Invocation(shell, std::move(call))),
                   log_failure(entry->name));
    return true;
}

}  // namespace brivol
