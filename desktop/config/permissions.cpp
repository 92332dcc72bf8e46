/*
 * Decides which commands a page may call and which URLs the opener may open, from tables fixed at
 * compile time. acl_allows narrows a call down in steps: the page's origin, then the kind of
 * command, then the window's label, and last the command's name. opener_url_allowed is a separate
 * check on the URL's text. The tables are constant, so the functions share no changing state, and
 * the spans handed out stay valid for the whole run of the program.
 */
#include "permissions.hpp"

#include <algorithm>
#include <array>

namespace brivol {
namespace {

// The core default sets, the opener's default set and window dragging, resolved; sorted.
constexpr std::array<std::string_view, 95> allowed = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
};

// Searched from front to back, so the order of the labels does not matter here, unlike that of the
// command table.
constexpr std::array<std::string_view, 2> windows = {"coach", "main"};

// The web schemes include the slashes, so "http:example" does not match, while for "mailto:" the
// colon is enough.
constexpr std::array<std::string_view, 4> opener_schemes = {"mailto:", "tel:", "http://",
                                                            "https://"};

}  // namespace

// The table must stay in byte order, since acl_allows searches it by halves: a name out of place
// could be missed and its command refused. '_' sorts before the lower-case letters, which puts
// "set_as_window_menu" ahead of "set_as_windows_menu_for_nsapp". The array's size has to follow a
// change too: one too large leaves empty names at the end, which breaks the order.
std::span<const std::string_view> allowed_shell_commands() {
    return allowed;
}

std::span<const std::string_view> granted_windows() {
    return windows;
}

bool acl_allows(std::string_view window, bool own_page, std::string_view command,
                bool shell_command) {
    if (!own_page)
        return false;  // no grant names a remote address, and program commands need own pages
    // Answered before the window is looked at, so a program command passes even from a window
    // whose label is not in `windows`. The caller's flag decides this; the command's text is not
    // examined for "plugin:".
    if (!shell_command)
        return true;
    if (std::find(windows.begin(), windows.end(), window) == windows.end())
        return false;
    // From "main", "plugin:window|title" is found and allowed, while "plugin:window|close" is not
    // in the table and is refused.
    return std::binary_search(allowed.begin(), allowed.end(), command);
}

bool opener_url_allowed(std::string_view url) {
    // Each pattern is a scheme followed by "*", so a prefix test is the whole match.
    return std::any_of(opener_schemes.begin(), opener_schemes.end(),
                       [&](std::string_view scheme) { return url.starts_with(scheme); });
}

}  // namespace brivol
