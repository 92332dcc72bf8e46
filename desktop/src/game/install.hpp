#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "model/minecraft.hpp"
#include "shell/command.hpp"

namespace brivol {

inline constexpr std::string_view mod_version = "1.0.0";
inline constexpr std::string_view mod_file_prefix = "brivol-minecraft-";
inline constexpr std::string_view mod_file_name = "brivol-minecraft-1.0.0.jar";
inline constexpr std::string_view supported_game_version = "26.3";

inline constexpr std::string_view not_installed_text =
    "Minecraft n'est pas installé à l'endroit habituel. Avec un autre launcher, enregistre le mod "
    "et mets-le dans son dossier mods.";

// The game mod's archive, zipped from mod/ when the program is built.
std::string_view mod_archive();

// The game folder: ".minecraft" under APPDATA when it is set, else under the home folder.
std::optional<std::filesystem::path> game_folder();
// The mod files of this program in `folder`, in listing order; empty when it cannot be listed.
std::vector<std::filesystem::path> list_mod_files(const std::filesystem::path& folder);

// The page commands of the mod's installation.
Result<MinecraftSetup> minecraft_setup(Invocation& invocation);
Result<void> minecraft_install_mod(Invocation& invocation);
asio::awaitable<Result<bool>> minecraft_save_mod(Invocation invocation);
Result<void> minecraft_open_mods(Invocation& invocation);

}  // namespace brivol
