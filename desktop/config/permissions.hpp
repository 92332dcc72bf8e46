#pragma once

#include <span>
#include <string_view>

namespace brivol {

// The shell commands ("plugin:group|command") that the program's own pages may call.
std::span<const std::string_view> allowed_shell_commands();

// The window labels that the grant covers.
std::span<const std::string_view> granted_windows();

// The permission check for one call: `own_page` when the page is served from the embedded files,
// `shell_command` for the shell's commands ("plugin:group|command"). Program commands are open
// to own pages in any window; shell commands need a grant for the window; a page of another
// origin calls nothing.
bool acl_allows(std::string_view window, bool own_page, std::string_view command,
                bool shell_command);

// The opener's scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_url_allowed(std::string_view url);

}  // namespace brivol
