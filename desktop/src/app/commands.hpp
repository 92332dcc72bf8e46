#pragma once

// The program's commands. Adding one is two edits: write its body in its area's unit (declared
// in the area's header, which includes shell/command.hpp), then add its row to the table in
// commands.cpp. A body takes the call (`Invocation`: the shell, the calling window, the records,
// a raw body) and, when the command has arguments, a record of them: a struct declared with
// BRIVOL_RECORD (family Strict), each member read by the JSON layer from the named argument of
// the same key (an optional member may be absent; a failure answers the shell's invalid-args
// text before the body runs). It returns a Result of its value, which the JSON layer writes as
// the answer (`Result<void>` answers null, an Error answers its text; build a text result in
// place, `{boost::system::in_place_value, text}`, as a text also makes an Error). A sync body,
// `Result<R> name(Invocation&[, const Args&])`, runs on the main thread and may call the window
// host; an async one, `asio::awaitable<Result<R>> name(Invocation[, Args])`, runs as its own
// coroutine on the runtime and reaches the main thread by `shell.on_main`, blocking work by the
// doors of async/pool.hpp (`on_slow_pool`, `on_fast_pool`). Its row is `command<&name>("name")`.
// The shell's own commands are rows of the same table,
// `shell_command<&body>("plugin:group|command")`, which the permission check grants per window.
// The table is sorted and checked when the program is built; lookup has no other bound.

#include <span>

#include "shell/call.hpp"

namespace brivol {

// The one command table: the shell's rows and the program's, sorted by name.
std::span<const CommandEntry> command_table();

}  // namespace brivol
