/*
 * Binds the names that the interface calls to the C++ bodies that answer them, in one table built
 * at compile time. Each row names its body as a template argument, so a row whose body is removed
 * or renamed stops the build instead of failing at the call. The rows are grouped by area rather
 * than by name: "update_check" stands between "tts_catalog" and "tts_clear". The order that the
 * header promises therefore comes from make_command_table, not from this listing. At start-up,
 * install_app passes the finished table to the shell through command_table.
 */
#include "app/commands.hpp"

#include "actions/commands.hpp"
#include "actions/engine.hpp"
#include "coach.hpp"
#include "game/commands.hpp"
#include "game/install.hpp"
#include "service/account.hpp"
#include "service/api.hpp"
#include "service/export.hpp"
#include "service/login.hpp"
#include "service/server_bridge.hpp"
#include "service/watcher.hpp"
#include "shell/builtins.hpp"
#include "shell/command_table.hpp"
#include "sounds/commands.hpp"
#include "speech/commands.hpp"
#include "speech/state.hpp"
#include "updater.hpp"

namespace brivol {
namespace {

// Commands of subsystems not built yet are absent, so the shell answers "Command X not found"
// for them until their bodies land.
constexpr auto table = make_command_table({
    shell_command<&event_listen>("plugin:event|listen"),
    shell_command<&event_listen>("plugin:event|unlisten"),
    shell_command<&opener_open_url>("plugin:opener|open_url"),
    shell_command<&opener_reveal_item_in_dir>("plugin:opener|reveal_item_in_dir"),
    shell_command<&window_start_dragging>("plugin:window|start_dragging"),
    command<&actions_clear_queue>("actions_clear_queue"),
    command<&actions_status>("actions_status"),
    command<&actions_test>("actions_test"),
    command<&coach_window_close>("coach_window_close"),
    command<&coach_window_is_open>("coach_window_is_open"),
    command<&coach_window_opacity>("coach_window_opacity"),
    command<&coach_window_open>("coach_window_open"),
    command<&account_export>("account_export"),
    command<&account_files_export>("account_files_export"),
    command<&asset_upload>("asset_upload", asset_upload_body),
    command<&export_file>("export_file", any_body),
    command<&fetch_image>("fetch_image"),
    command<&minecraft_install_mod>("minecraft_install_mod"),
    command<&minecraft_open_mods>("minecraft_open_mods"),
    command<&minecraft_save_mod>("minecraft_save_mod"),
    command<&minecraft_setup>("minecraft_setup"),
    command<&minecraft_status>("minecraft_status"),
    command<&minecraft_test>("minecraft_test"),
    command<&myinstants_add>("myinstants_add"),
    command<&myinstants_preview>("myinstants_preview"),
    command<&myinstants_search>("myinstants_search"),
    command<&sounds_check>("sounds_check"),
    command<&sounds_delete>("sounds_delete"),
    command<&sounds_import>("sounds_import"),
    command<&sounds_list>("sounds_list"),
    command<&sounds_play>("sounds_play"),
    command<&sounds_stop>("sounds_stop"),
    command<&tts_catalog>("tts_catalog"),
    command<&update_check>("update_check"),
    command<&update_install>("update_install"),
    command<&tts_clear>("tts_clear"),
    command<&tts_install>("tts_install"),
    command<&tts_preview>("tts_preview"),
    command<&tts_save>("tts_save"),
    command<&tts_settings>("tts_settings"),
    command<&tts_skip>("tts_skip"),
    command<&tts_status>("tts_status"),
    command<&tts_try>("tts_try"),
    command<&tts_uninstall>("tts_uninstall"),
    // The service link and the TikTok account.
    command<&live_check_now>("live_check_now"),
    command<&live_watch>("live_watch"),
    command<&server_connected>("server_connected"),
    command<&server_send>("server_send"),
    command<&tiktok_link>("tiktok_link"),
    command<&tiktok_login>("tiktok_login"),
    command<&tiktok_unlink>("tiktok_unlink"),
});

}  // namespace

// The span views the constexpr table above and copies nothing. The table has static storage, so
// the shell may keep the span until the process ends; a table local to this function would leave
// it dangling. Being constant, it can also be read from several threads without a lock. A command
// cannot be added or replaced at run time: a new one needs a row above and a new build.
std::span<const CommandEntry> command_table() {
    return table;
}

}  // namespace brivol
