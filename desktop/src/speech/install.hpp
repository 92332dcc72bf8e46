#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"
#include "result.hpp"
#include "rules/speech.hpp"
#include "speech/state.hpp"

namespace brivol {

// One file to fetch: its address, its size in bytes (0 when not published) and its SHA-256 in
// lower-case hexadecimal (empty when not published: the file is then refused).
struct DownloadFile {
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
};

// What installing one voice fetches: the speech engine's archive (a .tar.gz whose "piper" folder
// holds the program) when the speech engine is missing, then the model and its description.
struct VoiceDownloads {
    DownloadFile speech_engine;
    DownloadFile model;
    DownloadFile config;
};

// The published files of a catalogue model; none for a model the program does not know.
std::optional<VoiceDownloads> voice_downloads(std::string_view model);

// Bytes received over the whole installation and its total, for the status.
using InstallProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Downloads `file` to `target` + ".part", checks its size and digest, and only then renames it
// to `target`; nothing is left behind on a failure. Blocks.
Result<void> download_checked(const HttpClient& client, const DownloadFile& file,
                              const std::filesystem::path& target,
                              const std::function<void(std::uint64_t)>& received);

// Extracts a .tar.gz archive into `folder` (created). Entries with an absolute path, a ".."
// component, or a link leading out of the folder refuse the whole archive; permissions keep
// their executable bits (never set-id bits). Blocks.
Result<void> extract_archive(const std::filesystem::path& archive,
                             const std::filesystem::path& folder);

// Installs the speech engine when it is missing, then the voice's model and description, reporting
// the progress in the status's installing. One installation at a time. Blocks.
Result<void> install_voice(TtsState& state, const VoiceEntry& entry,
                           const VoiceDownloads& downloads);

// Deletes the voice's model and description after ending a running speech engine. Blocks.
Result<void> uninstall_voice(TtsState& state, const VoiceEntry& entry);

// The catalogue with each voice's installed flag.
std::vector<VoiceInfo> voice_infos(const std::filesystem::path& speech_folder);

}  // namespace brivol
