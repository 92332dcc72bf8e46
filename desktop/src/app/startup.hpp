#pragma once

#include <functional>
#include <memory>

#include "shell/core.hpp"

namespace brivol {

// Builds the window host the program runs on (after the context is built).
using HostFactory = std::function<std::unique_ptr<WindowHost>()>;
// Supplies the embedded interface files; called on the context thread.
using AssetLoader = std::function<std::shared_ptr<const AssetSource>()>;

// Program entry: builds the context on its own 8 MiB thread, builds the shell on its host with
// the setup step and the command table, runs its loop and ends the process with the loop's exit
// code.
[[noreturn]] void run(const HostFactory& make_host, const AssetLoader& load_assets);

// Builds the context on a new thread with an 8 MiB stack and waits for it. Ends the process
// (status 101) when the thread cannot be created or the build throws.
AppContext build_context_on_thread(const AssetLoader& load_assets);

// Gives the shell the program's setup step and command table.
void install_app(Shell& shell);

// The setup step. Main thread, once, after the main window exists.
Result<void> setup_app_state(Shell& shell);

}  // namespace brivol
