/*
 * Looks up the Minecraft folder, reports which mod loader and mod files it holds, and installs or
 * saves the archive from mod_archive(). Each command examines the disk again, so nothing is cached
 * between calls. The setup report and the installer recognise mod files through the same name
 * test. A folder that cannot be read counts as empty, while a failed install, save or open returns
 * an Error.
 */
#include "game/install.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "async/pool.hpp"
#include "platform/files.hpp"
#include "text.hpp"

namespace brivol {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view loader_prefix = "fabric-loader-";

// The game folder when it exists as a folder.
std::optional<fs::path> existing_game_folder() {
    auto folder = game_folder();
    // With an error_code, is_directory answers false on failure instead of throwing.
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec))
        return std::nullopt;
    return folder;
}

// Whether the versions folder holds a mod loader entry for the supported game version.
bool fabric_installed(const fs::path& versions) {
    // The dash makes the version match whole: were it 1.21, a name ending in "-1.21" would match
    // but one ending in "-11.21" would not.
    const std::string suffix = "-" + std::string(supported_game_version);
    std::error_code ec;
    // A missing folder sets `ec` at once and an error midway stops the walk, so both end the loop
    // without an exception.
    for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = to_utf8_lossy(it->path().filename().native());
        if (name.starts_with(loader_prefix) && name.ends_with(suffix))
            return true;
    }
    return false;
}

}  // namespace

std::optional<fs::path> game_folder() {
    // The first variable that is set and not empty decides, even if its ".minecraft" does not
    // exist; existing_game_folder makes that check.
    for (const char* variable : {"APPDATA", "HOME"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return fs::path(value) / ".minecraft";
    }
    return std::nullopt;
}

std::vector<fs::path> list_mod_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // Only the name is tested, so a folder with a matching name is listed too. Names that are
        // not valid UTF-8 are passed over.
        if (is_utf8(name) && name.starts_with(mod_file_prefix) && name.ends_with(".jar"))
            files.push_back(it->path());
    }
    return files;
}

Result<MinecraftSetup> minecraft_setup(Invocation&) {
    MinecraftSetup setup;
    const auto game = existing_game_folder();
    // A missing game is a normal answer here, not an error, unlike in the install and open
    // commands.
    if (!game)
        return setup;
    setup.minecraft_found = true;
    setup.fabric_installed = fabric_installed(*game / "versions");
    const auto mods = list_mod_files(*game / "mods");
    setup.mod_installed = !mods.empty();
    // Presumed outdated until the current name turns up: an old file alone is outdated, an old one
    // beside the current one is not, and no file at all leaves both flags false.
    setup.mod_outdated = setup.mod_installed;
    for (const auto& file : mods) {
        if (file.filename() == mod_file_name)
            setup.mod_outdated = false;
    }
    return setup;
}

Result<void> minecraft_install_mod(Invocation&) {
    const auto game = existing_game_folder();
    if (!game)
        return Error{std::string(not_installed_text)};
    const auto mods = *game / "mods";
    std::error_code ec;
    // A folder that already exists is no error, so this also serves later updates.
    fs::create_directories(mods, ec);
    if (ec)
        return Error{"Le dossier mods n'a pas pu être créé : " + ec.message()};
    // The new archive is complete on disk, under a name that is no mod file's, before the older
    // versions go; the rename then replaces the current version's file in one step.
    auto written = write_file_atomic(mods / mod_file_name, mod_archive(), 0644, [&mods] {
        // The list is complete before the first unlink, so the removals cannot disturb the
        // directory walk.
        for (const auto& file : list_mod_files(mods)) {
            if (file.filename() != mod_file_name)
                (void)::unlink(file.c_str());  // a folder or a file in use stays
        }
    });
    if (!written)
        return Error{"Le mod n'a pas pu être copié : " + written.error().message};
    return {};
}

asio::awaitable<Result<bool>> minecraft_save_mod(Invocation invocation) {
    Shell& shell = invocation.shell();
    // The dialog and the write share one pool job. `invocation` is held by value, so it stays in
    // the coroutine's frame until the job has been awaited.
    auto saving = on_slow_pool(shell.runtime(), job_stopped_text, [&shell]() -> Result<bool> {
        auto chosen = shell.host().save_file_dialog(
            SaveDialog{"Enregistrer le mod Minecraft", std::string(mod_file_name),
                       FileFilter{"Mod Minecraft", {"jar"}}});
        if (!chosen)
            return Error{"La fenêtre d'enregistrement n'a pas pu s'ouvrir : " +
                         chosen.error().message};
        // The dialog worked but gave no path: this returns false, distinct from both an error and
        // a finished save.
        if (!*chosen)
            return false;
        if (auto written = write_file_atomic(**chosen, mod_archive(), 0644); !written)
            return Error{"Le mod n'a pas pu être enregistré : " + written.error().message};
        return true;
    });
    co_return co_await std::move(saving);  // g++ 12 rule 1
}

Result<void> minecraft_open_mods(Invocation& invocation) {
    const auto game = existing_game_folder();
    if (!game)
        return Error{std::string(not_installed_text)};
    const auto mods = *game / "mods";
    std::error_code ec;
    // Checked first so that a folder not yet created gets advice to install the mod rather than a
    // failure to open.
    if (!fs::is_directory(mods, ec))
        return Error{"Le dossier mods n'existe pas encore : installe d'abord le mod."};
    if (auto opened = invocation.shell().host().open_path(mods); !opened)
        return Error{"Le dossier mods n'a pas pu être ouvert : " + opened.error().message};
    return {};
}

}  // namespace brivol
