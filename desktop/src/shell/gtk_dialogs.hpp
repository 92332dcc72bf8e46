#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "result.hpp"
#include "shell/host.hpp"

typedef struct _GtkWindow GtkWindow;  // as GTK declares it

namespace brivol {

// Native file choosers, over `parent` when there is one. Main thread: each runs until the user
// answers.
Result<std::optional<std::filesystem::path>> run_save_dialog(GtkWindow* parent,
                                                             const SaveDialog& dialog);
Result<std::vector<std::filesystem::path>> run_open_dialog(GtkWindow* parent,
                                                           const OpenDialog& dialog);

}  // namespace brivol
