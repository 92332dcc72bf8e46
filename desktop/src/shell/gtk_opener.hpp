#pragma once

#include <filesystem>
#include <string>

#include "result.hpp"

typedef struct _GtkWindow GtkWindow;  // as GTK declares it

namespace brivol {

// Opens `uri` in the user's default application for it, over `parent` when there is one.
// Main thread.
Result<void> show_uri(GtkWindow* parent, const std::string& uri);

// The file: address of a local path; fails for a path that has none.
Result<std::string> file_uri(const std::filesystem::path& path);

// Asks the desktop's file manager to show `item_uri` selected; when none answers, opens `folder`
// if it is a folder. Main thread; returns at once, the file manager may take its time.
void reveal_in_file_manager(std::string item_uri, std::string folder);

}  // namespace brivol
