#include "sounds/library.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/c_handle.hpp"
#include "platform/files.hpp"
#include "sounds/audio.hpp"
#include "text.hpp"

namespace brivol {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_stem_bytes = 80;
// Far above any alert sound; a device or a runaway file is not read into memory.
constexpr std::size_t max_sound_bytes = std::size_t{512} << 20;

Error not_found(std::string_view name) {
    return Error{"Son introuvable : " + std::string(name)};
}

// A stem that can stand as a file name: no separators, no control characters, no leading dot.
std::string safe_stem(std::string_view title) {
    std::string stem;
    for (char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F)
            stem += ' ';
        else
            stem += c;
    }
    std::string_view trimmed = is_utf8(stem) ? std::string_view(stem) : "";
    for (;;) {
        trimmed = trim_unicode(trimmed);
        if (trimmed.empty() || trimmed.front() != '.')
            break;
        trimmed.remove_prefix(1);
    }
    std::string out(trim_unicode(
        trimmed.substr(0, utf8_floor(trimmed, std::min(trimmed.size(), max_stem_bytes)))));
    return out.empty() ? "son" : out;
}

// A file name in the folder that no file holds yet: "stem.ext", then "stem (2).ext" ...
fs::path free_path(const fs::path& folder, const std::string& stem, std::string_view extension) {
    for (int n = 1;; ++n) {
        const std::string suffix = n == 1 ? "" : " (" + std::to_string(n) + ")";
        fs::path candidate = folder / (stem + suffix + "." + std::string(extension));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

// `source` copied to `target` through a temporary file beside it that the start-up sweep
// knows, so that no failure or kill leaves a partial sound in the library. A file that takes
// `target` meanwhile stays.
Result<void> copy_new(const fs::path& source, const fs::path& target) {
    auto copy = AtomicFile::create(target, 0644);
    if (!copy)
        return copy.error();
    if (auto read = read_file_pieces(source, Links::Follow,
                                     [&](std::string_view piece) { return copy->write(piece); });
        !read)
        return read;
    return copy->commit_new();
}

}  // namespace

bool is_sound_file_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    // No letter outside ASCII lower-cases to one of these, so ASCII folding is the full mapping.
    const std::string extension = to_ascii_lower(name.substr(dot + 1));
    return extension == "mp3" || extension == "wav" || extension == "ogg" || extension == "flac";
}

bool is_valid_sound_name(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("/:\\\0", 4)) == name.npos &&
           name.front() != '.' && is_sound_file_name(name);
}

std::string_view sound_stem(std::string_view file) {
    const auto dot = file.rfind('.');
    return dot == std::string_view::npos ? file : file.substr(0, dot);
}

Result<std::string> sound_file_path(const fs::path& folder, std::string_view name) {
    if (!is_valid_sound_name(name))
        return not_found(name);
    auto data = read_file(folder / fs::path(std::string(name)), max_sound_bytes, Links::Follow);
    if (!data)
        return Error{"Le son « " + std::string(sound_stem(name)) + " » n'existe plus."};
    return data;
}

std::optional<SoundKey> sound_key(const fs::path& folder, std::string_view name) {
    // Looked at for every sound a storm plays: the name is joined as it stands (it holds no
    // separator) rather than through a path's parsing.
    std::string file = folder.native();
    if (!file.empty() && file.back() != '/')
        file += '/';
    file += name;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return SoundKey{
        std::string(name), static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::shared_ptr<StoredSound> kept_sound(const SoundLibrary& library, std::string_view name) {
    SoundCache* cache = library.output.cache();
    if (!cache || !is_valid_sound_name(name))
        return nullptr;
    auto key = sound_key(library.folder, name);
    return key ? cache->find(*key) : nullptr;
}

Result<std::shared_ptr<StoredSound>> read_library_sound(const fs::path& folder,
                                                        std::string_view name) {
    // Looked at before the read: a file that changes meanwhile differs from it next time.
    auto key = sound_key(folder, name);
    auto data = sound_file_path(folder, name);
    if (!data)
        return data.error();
    // Without attributes the sound plays but is not kept.
    return make_stored_sound(key ? std::move(*key) : SoundKey{}, std::move(*data));
}

std::vector<SoundFile> list_sounds(const fs::path& folder) {
    std::vector<SoundFile> sounds;
    CHandle<DIR, ::closedir> dir(::opendir(folder.c_str()));
    if (!dir)
        return sounds;
    // An entry that cannot be read is skipped; a folder that fails again at once has no more.
    for (int failures = 0; failures < 2;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno == 0)
                break;
            ++failures;
            continue;
        }
        failures = 0;
        std::string file = entry->d_name;
        if (!is_utf8(file) || !is_sound_file_name(file))
            continue;
        std::string name(sound_stem(file));
        sounds.push_back(SoundFile{std::move(file), std::move(name)});
    }
    std::vector<std::pair<std::string, SoundFile>> keyed;
    keyed.reserve(sounds.size());
    for (auto& sound : sounds) keyed.emplace_back(to_unicode_lower(sound.name), std::move(sound));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sounds.clear();
    for (auto& [key, sound] : keyed) sounds.push_back(std::move(sound));
    return sounds;
}

Result<void> delete_sound(const fs::path& folder, std::string_view name) {
    if (!is_valid_sound_name(name))
        return not_found(name);
    std::error_code ec;
    const fs::path path = folder / fs::path(std::string(name));
    const auto status = fs::symlink_status(path, ec);
    if (fs::is_directory(status))
        ec = std::make_error_code(std::errc::is_a_directory);
    else if (!fs::remove(path, ec) && !ec)
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec)
        return Error{"Suppression impossible : " + ec.message()};
    return {};
}

SoundProblem check_sounds(const fs::path& folder, const std::vector<std::string>& files) {
    SoundProblem problems;
    for (const auto& name : files) {
        std::error_code ec;
        if (!is_valid_sound_name(name) || !fs::is_regular_file(folder / fs::path(name), ec)) {
            problems.missing.push_back(name);
            continue;
        }
        auto data = read_file(folder / fs::path(name), max_sound_bytes, Links::Follow);
        if (!data || !probe_sound(std::move(*data)))
            problems.unreadable.push_back(name);
    }
    return problems;
}

Result<std::size_t> import_sounds(const fs::path& folder, const std::vector<fs::path>& chosen) {
    std::size_t imported = 0;
    for (const auto& source : chosen) {
        const std::string file = source.filename().string();
        if (!is_sound_file_name(file))
            continue;
        const auto dot = file.rfind('.');
        if (auto copied = copy_new(
                source, free_path(folder, safe_stem(file.substr(0, dot)), file.substr(dot + 1)));
            !copied)
            return Error{"Import impossible (" + file + ") : " + copied.error().message};
        ++imported;
    }
    return imported;
}

Result<SoundFile> store_sound(const fs::path& folder, std::string_view title,
                              std::string_view extension, std::string_view data) {
    const fs::path path = free_path(folder, safe_stem(title), extension);
    auto stored = AtomicFile::create(path, 0644);
    Result<void> written = stored ? stored->write(data) : Result<void>(stored.error());
    if (written)
        written = stored->commit_new();  // a file that took the name meanwhile stays
    if (!written)
        return Error{"Son non enregistré : " + written.error().message};
    std::string file = path.filename().string();
    std::string name(sound_stem(file));
    return SoundFile{std::move(file), std::move(name)};
}

}  // namespace brivol
