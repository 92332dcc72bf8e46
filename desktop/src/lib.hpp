#pragma once

#include <functional>
#include <memory>

#include "shell.hpp"

namespace brivol {

// Builds the shell the program runs on, from the finished context.
using ShellFactory = std::function<std::unique_ptr<Shell>(AppContext)>;
// Supplies the embedded interface files; called on the context thread.
using AssetLoader = std::function<std::shared_ptr<const AssetSource>()>;

// Program entry: builds the context on its own 8 MiB thread, builds the shell with the setup
// step and the dispatcher, runs its loop and ends the process with the loop's exit code.
[[noreturn]] void run(const ShellFactory& make_shell, const AssetLoader& load_assets);

// Builds the context on a new thread with an 8 MiB stack and waits for it. Ends the process
// (status 101) when the thread cannot be created or the build throws.
AppContext build_context_on_thread(const AssetLoader& load_assets);

// Gives the shell the program's setup step and command handler.
void install_app(Shell& shell);

// The setup step. Main thread, once, after the main window exists.
Result<void> setup_app_state(Shell& shell);

}  // namespace brivol
