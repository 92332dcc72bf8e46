#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/sounds.hpp"
#include "platform/http.hpp"
#include "result.hpp"
#include "sounds/audio.hpp"

namespace brivol {

// What the sound commands use of the actions engine: audio thread no. 1, the "sounds" folder
// and the sound-site HTTP client.
struct SoundLibrary {
    AudioSender output;
    std::filesystem::path folder;
    std::shared_ptr<const HttpClient> site;
};

// Whether a file name names a sound: its extension is mp3, wav, ogg or flac in any case.
bool is_sound_file_name(std::string_view name);

// Whether a name may reach a file of the sounds folder: a sound file name, not empty, without
// "/", ":", "\" or U+0000, not beginning with ".".
bool is_valid_sound_name(std::string_view name);

// The name shown for a file: everything before its last ".".
std::string_view sound_stem(std::string_view file);

// The whole content of the named sound. Blocks on the file system.
Result<std::string> sound_file_path(const std::filesystem::path& folder, std::string_view name);

// What the file system says of the named file now; none when it is not a regular file.
std::optional<SoundKey> sound_key(const std::filesystem::path& folder, std::string_view name);

// The named sound as the library's output keeps it decoded, when its file has not changed
// since: no read. Null otherwise. Looks only at the file's attributes.
std::shared_ptr<StoredSound> kept_sound(const SoundLibrary& library, std::string_view name);

// The named sound read as `sound_file_path` reads it, for the output to decode and keep.
// Blocks on the file system.
Result<std::shared_ptr<StoredSound>> read_library_sound(const std::filesystem::path& folder,
                                                        std::string_view name);

// The library in display order; a folder that cannot be listed is an empty library.
std::vector<SoundFile> list_sounds(const std::filesystem::path& folder);

// Deletes the named sound; a playing copy plays on.
Result<void> delete_sound(const std::filesystem::path& folder, std::string_view name);

// The given names that reach no file, and those whose file does not read as a sound.
SoundProblem check_sounds(const std::filesystem::path& folder,
                          const std::vector<std::string>& files);

// Copies the chosen files into the folder under free names; answers how many were copied.
// Files not named like sounds are skipped. The first failure ends the import: the files before
// it stay, nothing of that one. Blocks.
Result<std::size_t> import_sounds(const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& chosen);

// Stores `data` as a new sound named after `title` (made safe, never replacing a file).
Result<SoundFile> store_sound(const std::filesystem::path& folder, std::string_view title,
                              std::string_view extension, std::string_view data);

}  // namespace brivol
