/*
 * Downloads, verifies, unpacks and removes voices and their speech engine in the speech folder.
 * install_voice lets one installation run at a time and fetches each file through
 * download_checked, which gives a file its final name only once its size and SHA-256 match. The
 * engine's archive is unpacked into a staging folder that then replaces the engine folder.
 * Replacing the engine or removing a voice takes the speech slot's mutex and ends the running
 * child, so no sentence is being synthesized meanwhile. What is installed is worked out from the
 * files on disk.
 */
#include "speech/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/c_handle.hpp"
#include "speech/engine.hpp"

namespace brivol {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error) {
    return std::generic_category().message(error);
}

// The published files; a file whose digest is not known here is refused at installation. The
// voices are those of the pinned revision: Siwis was retrained after it, with other digests.
constexpr std::string_view speech_engine_url =
    "https://github.com/rhasspy/piper/releases/download/2023.11.14-2/"
    "piper_linux_x86_64.tar.gz";
constexpr std::string_view voices_url =
    "https://huggingface.co/rhasspy/piper-voices/resolve/5041a7a49ae5b3a0f30e6837769eb03fdbb231bd/";

// `model` is both the key voice_downloads looks up and the base name of the two files. Sizes are
// exact byte counts: a download that differs by one byte is refused.
struct PublishedVoice {
    std::string_view model;
    std::string_view folder;  // under voices_url
    std::uint64_t model_size;
    std::string_view model_sha256;
    std::uint64_t config_size;
    std::string_view config_sha256;
};

constexpr std::array<PublishedVoice, 5> published = {{
    {"fr_FR-siwis-medium", "fr/fr_FR/siwis/medium/", 63201294,
     "641d1ab097da2b81128c076810edb052b385decc8be3381814802a64a73baf99", 4875,
     "39479916c2db192b5ac9764daddd0c744d83e023ad890c6976c0633ae4df8959"},
    {"fr_FR-tom-medium", "fr/fr_FR/tom/medium/", 63511038,
     "bf65074ccdeeeeaa832e75edb1c0a513c01c9a972bdf085ff8a6e71ea234fd41", 4959,
     "2f7f885ad5a0aad802e3cc24e4f57239febdcb142b4876de5d238094674361cc"},
    {"fr_FR-gilles-low", "fr/fr_FR/gilles/low/", 63104526,
     "5cd711846720e261c2a176f6924c198a7424d0a75dd4b0a5357a5fb9cb739285", 4158,
     "5a47cc0789e91267d17666bbec842dd92950669271a09023eb6970ee364cf88a"},
    {"fr_FR-upmc-medium", "fr/fr_FR/upmc/medium/", 76733615,
     "9abb3800c199148897a9ed64e100d224f3de83579f100044174ad19418f1786f", 4996,
     "e8636ec15dfd5d72db37a02cb5320a20f2b8d339f2a0e4337da64c58a33a5868"},
    {"fr_FR-mls-medium", "fr/fr_FR/mls/medium/", 76733750,
     "0ed223f78466917f2bae05ee90096ce69ab1fdeb251f55590d0e7422d234e162", 7036,
     "252b0b0a6e4cc4949e23eccb956f9c779986c32f934f2f7e2191e5fdc2edca61"},
}};

// A file whose size was not published is still not read past this.
constexpr std::uint64_t unpublished_size_cap = std::uint64_t{1} << 30;

// Lower case, high half first: the byte 0xa5 gives "a5". download_checked compares this text with
// the published digest, so the case matters.
std::string hex(const unsigned char* bytes, unsigned size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The components of a relative entry name; none when it is absolute or climbs with "..".
std::optional<std::vector<std::string>> inside_parts(std::string_view name) {
    // An empty name is refused as well, which covers archive entries that have no name.
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : fs::path(name)) {
        const std::string p = part.string();
        if (p == "..")
            return std::nullopt;
        // "." and the empty part after a trailing slash are dropped: "./piper/lib/" gives "piper"
        // and "lib". "./" alone gives an empty list, not none, and extract_archive skips it.
        if (!p.empty() && p != ".")
            parts.push_back(p);
    }
    return parts;
}

// Whether a symbolic link at `name` pointing to `target` stays inside the folder.
bool link_stays_inside(std::string_view name, std::string_view target) {
    auto parts = inside_parts(name);
    if (!parts || target.empty() || target.front() == '/')
        return false;
    // Counts the folders between the root and the link, since a link's target is read from the
    // link's own folder. For "piper/lib/a" it starts at 2: the target "../../b" goes 1, 0, 1 and
    // is accepted, "../../../b" reaches -1 and is refused. The check follows each step, so a path
    // that leaves and comes back is refused too.
    std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(parts->size()) - 1;
    for (const auto& part : fs::path(target)) {
        const std::string p = part.string();
        if (p == "..")
            --depth;
        else if (!p.empty() && p != ".")
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

// Removes the file or folder when it goes out of scope, unless kept.
struct Leftover {
    fs::path path;
    bool keep = false;
    // Uses the error-code overload, since an exception leaving a destructor would end the program.
    ~Leftover() {
        if (keep)
            return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Flushing before the rename in download_checked puts the content on disk before the final name
// points to it.
void sync_and_close(int fd) {
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<VoiceDownloads> voice_downloads(std::string_view model) {
    for (const auto& v : published) {
        if (v.model != model)
            continue;
        // For fr_FR-tom-medium this is the voices address, then "fr/fr_FR/tom/medium/", then the
        // model name; the two extensions are added below. The folder's closing slash is needed, as
        // none is inserted here.
        const std::string base =
            std::string(voices_url) + std::string(v.folder) + std::string(model);
        return VoiceDownloads{{std::string(speech_engine_url), 26460462,
                               "a50cb45f355b7af1f6d758c1b360717877ba0a398cc8cbe6d2a7a3a26e225992"},
                              {base + ".onnx", v.model_size, std::string(v.model_sha256)},
                              {base + ".onnx.json", v.config_size, std::string(v.config_sha256)}};
    }
    return std::nullopt;
}

Result<void> download_checked(const HttpClient& client, const DownloadFile& file,
                              const fs::path& target,
                              const std::function<void(std::uint64_t)>& received) {
    const std::string name = target.filename().string();
    // Declared before the file is opened, so each early return removes the partial file.
    Leftover part{fs::path(target.string() + ".part")};
    // An earlier partial file is emptied, and a symbolic link at this name makes the open fail
    // instead of being followed.
    const int fd =
        ::open(part.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return Error{"Écriture impossible (" + part.path.string() + ") : " + system_text(errno)};
    CHandle<EVP_MD_CTX, EVP_MD_CTX_free> digest(EVP_MD_CTX_new());
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    std::uint64_t count = 0;
    int write_error = 0;
    bool too_long = false;
    // A size of 0 means that none was published; the cap is then 1 GiB.
    const std::uint64_t cap = file.size > 0 ? file.size : unpublished_size_cap;
    HttpRequest request;
    request.max_body = std::numeric_limits<std::uint64_t>::max();  // counted by the sink below
    auto status = client.get_streamed(
        file.url,
        [&](std::string_view piece) {
            // Counted before the write, so a piece that passes the cap is not written to disk.
            count += piece.size();
            if (count > cap) {
                too_long = true;
                return false;
            }
            EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
            while (!piece.empty()) {
                const ssize_t n = ::write(fd, piece.data(), piece.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    // A write that returns 0 sets no errno, so EIO stands in for it.
                    write_error = n < 0 ? errno : EIO;
                    return false;
                }
                piece.remove_prefix(static_cast<std::size_t>(n));
            }
            // Receives the total so far, not the size of this piece.
            if (received)
                received(count);
            return true;
        },
        request);
    // The descriptor is closed here, ahead of the checks, so none of the returns below has to do
    // it.
    sync_and_close(fd);
    const std::string altered = "Fichier altéré (" + name + ") : taille ou empreinte inattendue.";
    // The sink's own reasons come first: stopping the stream may also make `status` an error, with
    // a less exact message.
    if (write_error != 0)
        return Error{"Écriture impossible (" + part.path.string() +
                     ") : " + system_text(write_error)};
    if (too_long)
        return Error{altered};
    if (!status)
        return Error{"Téléchargement impossible (" + name + ") : " + status.error().message};
    // The body of such an answer went into the partial file too, and is removed with it.
    if (*status < 200 || *status > 299)
        return Error{"Téléchargement impossible (" + name + ") : réponse HTTP " +
                     std::to_string(*status)};
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned sum_size = 0;
    EVP_DigestFinal_ex(digest.get(), sum, &sum_size);
    // The size is compared only when published, the digest in both cases.
    if ((file.size > 0 && count != file.size) || hex(sum, sum_size) != file.sha256)
        return Error{altered};
    std::error_code ec;
    // Both names are in the same folder, so the rename replaces an existing target in one step: a
    // reader finds the old file or the complete new one.
    fs::rename(part.path, target, ec);
    if (ec)
        return Error{"Écriture impossible (" + target.string() + ") : " + ec.message()};
    part.keep = true;
    return {};
}

Result<void> extract_archive(const fs::path& archive_path, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Error{"Écriture impossible (" + folder.string() + ") : " + ec.message()};
    // Entry names are rewritten under this absolute path, so that extraction does not depend on
    // the current folder.
    const fs::path root = fs::absolute(folder, ec);
    CHandle<archive, archive_read_free> in(archive_read_new());
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    const auto unreadable = [&] {
        const char* why = archive_error_string(in.get());
        return Error{std::string("Archive illisible : ") + (why ? why : "format inconnu")};
    };
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return unreadable();
    CHandle<archive, archive_write_free> out(archive_write_disk_new());
    // No writing through a link met on the way, no "..": the checks below come first anyway.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const auto written = [&] {
        const char* why = archive_error_string(out.get());
        return Error{"Écriture impossible (" + folder.string() +
                     ") : " + (why ? why : "erreur inconnue")};
    };
    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(in.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        // libarchive's codes go down as problems get worse, so this comparison accepts warnings
        // and stops on failures; the same test is used for the calls below.
        if (next < ARCHIVE_WARN)
            return unreadable();
        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        const auto refused = Error{"Archive refusée : « " + name + " » sort de son dossier."};
        auto parts = inside_parts(name);
        if (!parts)
            return refused;
        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (hardlink) {
            // A hard link's target is named from the archive's root, unlike a symbolic link's. It
            // gets the same check as an entry name and must be moved under `root` in the same way.
            if (!inside_parts(hardlink))
                return refused;
            archive_entry_set_hardlink(entry, (root / hardlink).c_str());
        } else if (type == AE_IFLNK) {
            // The target is checked against the link's own place in the tree and then left as
            // written, so the link stays relative.
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(name, target))
                return refused;
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            continue;  // devices and pipes have no place in the speech engine's folder
        }
        // The entry is the folder itself, which was created above.
        if (parts->empty())
            continue;
        archive_entry_set_pathname(entry, (root / name).c_str());
        // Executable bits kept, never set-id bits; always readable and writable by the owner.
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0600);
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            return written();
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int r = archive_read_data_block(in.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF)
                break;
            if (r < ARCHIVE_WARN)
                return unreadable();
            // The offset is passed along because a sparse file's blocks may leave gaps between
            // them.
            if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
                return written();
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            return written();
    }
    // Closed explicitly to get the result: some folder attributes are applied only at this point,
    // and freeing the handle would lose an error.
    if (archive_write_close(out.get()) < ARCHIVE_WARN)
        return written();
    return {};
}

Result<void> install_voice(TtsState& state, const VoiceEntry& entry,
                           const VoiceDownloads& downloads) {
    // Shared by all calls and only tried, not waited for: a second installation gets an error at
    // once. It is held until this function returns.
    static std::mutex busy;
    std::unique_lock lock(busy, std::try_to_lock);
    if (!lock.owns_lock())
        return Error{"Une installation de voix est déjà en cours."};
    const fs::path& folder = state.speech_folder();
    const std::string voice(entry.id);
    std::error_code ec;
    // An engine already in place is kept, and its size then stays out of the total.
    const bool need_speech_engine = !fs::is_regular_file(engine_exe_path(folder), ec);
    std::vector<const DownloadFile*> files;
    if (need_speech_engine)
        files.push_back(&downloads.speech_engine);
    files.push_back(&downloads.config);
    files.push_back(&downloads.model);
    // Checked for the whole list before the first download, so a missing digest costs no traffic
    // and changes no file.
    for (const auto* file : files) {
        if (file->sha256.empty())
            return Error{"La voix « " + std::string(entry.name) +
                         " » ne peut pas être téléchargée : son empreinte n'est pas connue."};
    }
    std::uint64_t total = 0;
    for (const auto* file : files) total += file->size;
    std::uint64_t done = 0;
    // Clears the progress on every way out. Being declared after `lock`, it is destroyed before
    // it, so it cannot erase the progress of an installation that starts next.
    struct Clear {
        TtsState& state;
        ~Clear() { state.set_installing(std::nullopt); }
    } clear{state};
    // Held at 99 while work remains; the end is shown by clearing the state. With the engine
    // (26460462 bytes) done out of 89976459 for the fr_FR-tom-medium voice, this gives 29. A total
    // of 0 would divide by zero, so it gives 0.
    const auto report = [&](std::string step, std::uint64_t received) {
        const std::uint64_t percent =
            total == 0 ? 0 : std::min<std::uint64_t>(99, (done + received) * 100 / total);
        state.set_installing(Install{voice, static_cast<std::uint8_t>(percent), std::move(step)});
    };
    const auto fetch = [&](const DownloadFile& file, const fs::path& target, std::string step) {
        report(step, 0);
        auto got = download_checked(state.downloads(), file, target,
                                    [&](std::uint64_t received) { report(step, received); });
        // Advances by the published size, so the next file's percentage starts where this one
        // ended. After a failure the value no longer matters, since the callers return.
        done += file.size;
        return got;
    };
    fs::create_directories(folder / "voices", ec);
    if (ec)
        return Error{"Dossier de la voix impossible à créer : " + ec.message()};
    if (need_speech_engine) {
        // The archive is removed when this block ends, after a success as well.
        Leftover archive{folder / "engine.tar.gz"};
        if (auto got = fetch(downloads.speech_engine, archive.path, "Téléchargement du moteur");
            !got)
            return got;
        report("Installation du moteur", 0);
        Leftover staging{folder / "engine.part"};
        // An interrupted run may have left this folder behind; its files must not mix with the new
        // ones.
        fs::remove_all(staging.path, ec);
        if (auto extracted = extract_archive(archive.path, staging.path); !extracted)
            return extracted;
        // The archive's "piper" folder becomes engine/piper.
        if (!fs::is_regular_file(staging.path / "piper" / "piper", ec))
            return Error{"Le moteur de la voix est absent de son archive."};
        // Taken only after the download and the unpacking, so speech is held up just for the swap.
        // The child is ended before the folder it runs from is deleted.
        std::lock_guard slot(state.speech_engine_slot().mutex);
        state.speech_engine_slot().running.reset();
        // A folder cannot be renamed onto one that is not empty, so the old one goes first.
        fs::remove_all(folder / "engine", ec);
        fs::rename(staging.path, folder / "engine", ec);
        if (ec)
            return Error{"Écriture impossible (" + (folder / "engine").string() +
                         ") : " + ec.message()};
        staging.keep = true;
    }
    const auto config = model_config_path(folder, entry.model);
    // Another voice of the same model may already use this description: it stays.
    const bool had_config = fs::exists(fs::symlink_status(config, ec));
    if (auto got = fetch(downloads.config, config, "Téléchargement de la voix"); !got)
        return got;
    if (auto got =
            fetch(downloads.model, model_path(folder, entry.model), "Téléchargement de la voix");
        !got) {
        // A description fetched by this call is taken back, so a failed model leaves no
        // half-installed voice. An engine installed above stays, and the next attempt skips it.
        if (!had_config)
            fs::remove(config, ec);
        return got;
    }
    return {};
}

Result<void> uninstall_voice(TtsState& state, const VoiceEntry& entry) {
    const fs::path& folder = state.speech_folder();
    // Waits for a sentence in progress. The child is then ended whichever voice it has loaded, and
    // the next sentence starts another.
    std::lock_guard lock(state.speech_engine_slot().mutex);
    state.speech_engine_slot().running.reset();
    for (const auto& path :
         {model_path(folder, entry.model), model_config_path(folder, entry.model)}) {
        std::error_code ec;
        // A file that is already missing is not an error, so removing a voice twice succeeds. The
        // engine itself stays for the other voices.
        fs::remove(path, ec);
        if (ec)
            return Error{"Désinstallation impossible : " + ec.message()};
    }
    return {};
}

// Follows the catalogue's order and looks at the disk for each entry on each call. Entries that
// share a model show the same installed flag, and without the engine each shows as not installed.
std::vector<VoiceInfo> voice_infos(const fs::path& speech_folder) {
    std::vector<VoiceInfo> infos;
    for (const auto& entry : voice_catalogue())
        infos.push_back(VoiceInfo{std::string(entry.id), std::string(entry.name), entry.pick_reader,
                                  voice_installed(speech_folder, entry.model)});
    return infos;
}

}  // namespace brivol
