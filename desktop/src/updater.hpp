#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "json/declare.hpp"
#include "platform/http.hpp"
#include "result.hpp"
#include "shell/command.hpp"

namespace brivol {

// The reply of update_check when the feed offers a newer release.
struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
    bool operator==(const UpdateInfo&) const = default;
};
BRIVOL_RECORD(UpdateInfo, Strict, version, notes)

// Semantic-version precedence: negative, zero or positive as a is older, equal or newer.
int compare_semver(const SemVer& a, const SemVer& b);

// Checks a minisign signature of `data`: Ed25519 over its BLAKE2b-512 digest, then the
// trusted comment's signature. Both texts are the standard Base64 of the minisign files (the
// public key's and the signature's). The error is English, as the updater's are.
Result<void> verify_minisign(std::string_view data, std::string_view public_key_base64,
                             std::string_view signature_base64);

// The manifest's key for this platform, such as "linux-x86_64".
std::string update_platform();

// A release the feed offers.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::string url;        // the package: the program's executable
    std::string signature;  // Base64 of its minisign signature
};

// The running program's executable, read before anything replaces it.
Result<std::filesystem::path> current_executable();

// The updater over the feed of the compiled configuration. Its calls block: blocking pool only.
// Errors are English texts that the update commands pass on.
class Updater {
public:
    // Fails when no feed address is configured.
    static Result<Updater> make(const AppConfig& config, std::filesystem::path executable);

    void set_timeout(std::chrono::milliseconds limit) { timeout_ = limit; }
    // How long a package download may receive nothing before it fails (60 s).
    void set_stall_limit(std::chrono::seconds limit) { stall_limit_ = limit; }

    // The release of the first feed that answers, when it is newer than the running version.
    Result<std::optional<Release>> check() const;

    // Streams the package into an owner-only temporary file beside the executable (`progress`
    // gets each piece's length and the announced total), verifies the signature over that file,
    // gives it the executable's mode and renames it over the executable. A failure, a download
    // that receives nothing for the stall limit included, removes the file; the executable stays.
    using Progress = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)>;
    Result<void> download_and_install(const Release& release, const Progress& progress) const;

    const std::filesystem::path& executable() const { return executable_; }

private:
    Updater() = default;
    std::vector<std::string> endpoints_;
    std::string pubkey_;
    SemVer current_;
    std::filesystem::path executable_;
    std::optional<std::chrono::milliseconds> timeout_;
    std::chrono::seconds stall_limit_{60};
    HttpClient http_;
};

// The "update-progress" values of one download: each piece's percentage of the total, sent
// only when it changes.
class UpdateProgress {
public:
    // The percentage to send after this piece, or nothing.
    std::optional<unsigned> add(std::uint64_t piece, std::optional<std::uint64_t> total);

private:
    std::uint64_t downloaded_ = 0;
    std::optional<unsigned> last_sent_;
};

// Starts the program anew from `executable` with the arguments it was started with. Returns
// only on failure, with the system's text.
Error restart_program(const std::filesystem::path& executable);

// The update commands: no argument, no record.
asio::awaitable<Result<std::optional<UpdateInfo>>> update_check(Invocation invocation);
asio::awaitable<Result<void>> update_install(Invocation invocation);

}  // namespace brivol
