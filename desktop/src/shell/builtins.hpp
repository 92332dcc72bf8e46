#pragma once

#include <string>
#include <string_view>

#include "shell/command.hpp"

namespace brivol {

// The shell's own commands, rows of the program's one table (shell_command).

// Arguments of "plugin:opener|open_url".
struct OpenUrlArgs {
    std::string url;
};
BRIVOL_RECORD(OpenUrlArgs, Strict, url)

// Arguments of "plugin:opener|reveal_item_in_dir".
struct RevealItemArgs {
    std::string path;
};
BRIVOL_RECORD(RevealItemArgs, Strict, path)

// The opener's check of an address: within its scope, well-formed UTF-8 without a control,
// separator, bidirectional or byte-order character, which would cut the address short on its
// way to the launcher or show the user another one, and without a space or no-break space in
// its authority. The failure is the opener's text.
Result<void> opener_check_url(std::string_view url);
// Opens an address of the opener's scope in the user's browser or mail program.
Result<void> opener_open_url(Invocation& invocation, const OpenUrlArgs& args);
// Shows the folder holding a path in the file manager.
Result<void> opener_reveal_item_in_dir(Invocation& invocation, const RevealItemArgs& args);
// The calling window follows the pointer. Main thread.
Result<void> window_start_dragging(Invocation& invocation);
// Listening and unlistening: the page keeps its own listeners; every event reaches every page.
Result<void> event_listen(Invocation& invocation);

}  // namespace brivol
