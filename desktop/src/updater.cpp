/*
 * Finds a newer release, downloads it beside the running executable and puts it in place once its
 * signature holds. The check asks the endpoints for a manifest and compares versions; the download
 * streams the package to a temporary file, verifies what was written, then renames it. The
 * commands at the end run this blocking work on the slow pool, and the install command makes its
 * own check instead of relying on an earlier one. A successful install replaces the process, so
 * that command answers an error if the restart returns.
 */
#include "updater.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "async/pool.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "platform/c_handle.hpp"
#include "platform/files.hpp"
#include "shell/core.hpp"
#include "text.hpp"

namespace brivol {

BRIVOL_COMPILE(UpdateInfo)

namespace {

// A no-break space before the colon.
constexpr std::string_view install_failed = "La mise à jour n'a pas pu s'installer\u00a0: ";
// Upper bounds on a reply's body, 1 GiB for the package and 1 MiB for the manifest, passed to the
// HTTP client as max_body.
constexpr std::uint64_t max_package = 1024ull * 1024 * 1024;
constexpr std::uint64_t max_manifest = 1024 * 1024;

// Dot-separated pre-release identifiers: numbers below words, numbers by value, words by bytes.
int compare_pre_release(std::string_view a, std::string_view b) {
    // Settled before the loop, where an empty text would pass for a number. 1.0.0 against
    // 1.0.0-rc.1 has an empty a, so the answer is 1.
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;  // a release beats its pre-releases
    for (;;) {
        // Without a dot, find answers npos and substr takes the whole rest.
        const auto part_a = a.substr(0, a.find('.'));
        const auto part_b = b.substr(0, b.find('.'));
        const auto numeric = [](std::string_view p) {
            return p.find_first_not_of("0123456789") == std::string_view::npos;
        };
        int order = 0;
        // Numbers are compared as digits, so no length can overflow. Without leading zeros, which
        // semantic versions forbid, fewer digits means a smaller number: "9" is below "10" by
        // length, "10" below "12" by bytes.
        if (numeric(part_a) && numeric(part_b))
            order = part_a.size() != part_b.size() ? (part_a.size() < part_b.size() ? -1 : 1)
                                                   : part_a.compare(part_b);
        else if (numeric(part_a) != numeric(part_b))
            order = numeric(part_a) ? -1 : 1;
        else
            order = part_a.compare(part_b);
        if (order != 0)
            return order < 0 ? -1 : 1;
        // A part shorter than its text is followed by a dot. When the shared parts are equal, the
        // text with more parts is the higher: "alpha" against "alpha.1" gives -1.
        const bool more_a = part_a.size() < a.size();
        const bool more_b = part_b.size() < b.size();
        if (!more_a || !more_b)
            return more_a == more_b ? 0 : more_a ? 1 : -1;
        // Drops the part and its dot; both texts are known to have one at this point.
        a.remove_prefix(part_a.size() + 1);
        b.remove_prefix(part_b.size() + 1);
    }
}

// Reads exactly 32 bytes of key and 64 of signature, so callers must have checked the lengths. A
// failure inside OpenSSL also answers false.
bool ed25519_verify(const unsigned char* public_key, std::string_view message,
                    const unsigned char* signature) {
    CHandle<EVP_PKEY, EVP_PKEY_free> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key, 32));
    CHandle<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    // No digest is named, because Ed25519 hashes the message itself.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL answers 1 for a match, 0 or a negative number otherwise; comparing with 1 keeps a
    // negative error from counting as true.
    return EVP_DigestVerify(ctx.get(), signature, 64,
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// BLAKE2b-512 of bytes given piece by piece.
class Blake2b512 {
public:
    Blake2b512() : ctx_(EVP_MD_CTX_new()) {
        // A failure here or in update sticks in ok_, so callers feed pieces without checking and
        // learn of it from finish, which answers none.
        ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_blake2b512(), nullptr) == 1;
    }
    void update(std::string_view piece) {
        // Testing ok_ first also keeps a null context from being used.
        ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), piece.data(), piece.size()) == 1;
    }
    // Closes the digest: call it once, after the last piece. The answer is the 64 raw bytes, not
    // hexadecimal.
    std::optional<std::string> finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(digest), size);
    }

private:
    CHandle<EVP_MD_CTX, EVP_MD_CTX_free> ctx_;
    bool ok_ = false;
};

// The lines of a minisign file, without their line ends.
std::vector<std::string_view> file_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Answers null both for a missing key and for a value of another type, so callers treat the two
// alike.
const json::BufferedValue* string_member(const json::BufferedValue& object, std::string_view key) {
    const auto* value = object.find(key);
    return value && value->kind() == json::Kind::String ? value : nullptr;
}

// The manifest's release: its version and notes; the package comes from read_package.
Result<Release> read_release(const json::BufferedValue& manifest) {
    if (manifest.kind() != json::Kind::Object)
        return Error{"the release manifest is not a JSON object"};
    Release release;
    const auto* version = string_member(manifest, "version");
    if (!version)
        return Error{"the release manifest has no version"};
    release.version = version->as_string();
    // Notes are optional: missing or null leaves them unset, while any other value that is not a
    // string refuses the manifest.
    if (const auto* notes = manifest.find("notes"); notes && notes->kind() != json::Kind::Null) {
        if (notes->kind() != json::Kind::String)
            return Error{"the release notes are not a text"};
        release.notes = notes->as_string();
    }
    return release;
}

// The package of `platform` into `release`.
Result<void> read_package(const json::BufferedValue& manifest, std::string_view platform,
                          Release& release) {
    const auto* platforms = manifest.find("platforms");
    // A missing "platforms", one that is not an object and an unknown platform all end in the same
    // error below.
    const auto* entry =
        platforms && platforms->kind() == json::Kind::Object ? platforms->find(platform) : nullptr;
    if (!entry || entry->kind() != json::Kind::Object)
        return Error{"the release manifest has no package for " + std::string(platform)};
    const auto* url = string_member(*entry, "url");
    const auto* signature = string_member(*entry, "signature");
    if (!url || !signature)
        return Error{"the package for " + std::string(platform) + " has no url or no signature"};
    release.url = url->as_string();
    release.signature = signature->as_string();
    return {};
}

// verify_minisign, given the BLAKE2b-512 digest of the data (none when it could not be made).
Result<void> verify_minisign_digest(const std::optional<std::string>& digest,
                                    std::string_view public_key_base64,
                                    std::string_view signature_base64) {
    // The key is encoded twice: this Base64 holds a minisign key file, whose second line is Base64
    // again.
    const auto key_text = base64_decode(public_key_base64);
    if (!key_text)
        return Error{"the update public key is not Base64"};
    const auto key_lines = file_lines(*key_text);
    const auto key = key_lines.size() >= 2 ? base64_decode(key_lines[1]) : std::nullopt;
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key; the offsets below rest
    // on this length.
    if (!key || key->size() != 42 || !key->starts_with("Ed"))
        return Error{"the update public key is not a minisign public key"};

    const auto signature_text = base64_decode(signature_base64);
    if (!signature_text)
        return Error{"the package signature is not Base64"};
    const auto lines = file_lines(*signature_text);
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    // A minisign signature has four lines: a comment, the signature, the signed comment and the
    // signature over that comment.
    if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix))
        return Error{"the package signature is not a minisign signature"};
    const auto signature = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the second signature is 64
    // bytes with no header.
    if (!signature || signature->size() != 74 || !global || global->size() != 64)
        return Error{"the package signature is not a minisign signature"};
    // "ED" marks a signature over the BLAKE2b-512 digest, while "Ed" would sign the data itself,
    // which is no longer at hand here.
    if (!signature->starts_with("ED"))
        return Error{"the package signature does not sign a BLAKE2b-512 digest"};
    // Compares the key ids, bytes 2 to 9. It gives a clearer error for a wrong key but proves
    // nothing; the proof is the verification below.
    if (signature->compare(2, 8, *key, 2, 8) != 0)
        return Error{"the package was signed with another key"};

    const auto* raw_key = reinterpret_cast<const unsigned char*>(key->data() + 10);
    // A digest that could not be made is refused like a signature that does not match.
    if (!digest || !ed25519_verify(raw_key, *digest,
                                   reinterpret_cast<const unsigned char*>(signature->data() + 10)))
        return Error{"the package signature does not match"};
    // The second signature covers the 64 bytes of the first followed by the comment without its
    // prefix, which ties the comment to this very signature.
    const std::string signed_comment =
        signature->substr(10) + std::string(lines[2].substr(trusted_prefix.size()));
    if (!ed25519_verify(raw_key, signed_comment,
                        reinterpret_cast<const unsigned char*>(global->data())))
        return Error{"the trusted comment of the package signature does not match"};
    return {};
}

}  // namespace

int compare_semver(const SemVer& a, const SemVer& b) {
    // The first difference decides: 1.10.0 is above 1.9.3 at the minor number. Pre-releases count
    // only when all three numbers are equal.
    for (const auto& [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y)
            return x < y ? -1 : 1;
    return compare_pre_release(a.pre_release, b.pre_release);
}

// For data held whole in memory; the installer feeds the same check from the file, piece by piece.
Result<void> verify_minisign(std::string_view data, std::string_view public_key_base64,
                             std::string_view signature_base64) {
    Blake2b512 digest;
    digest.update(data);
    return verify_minisign_digest(digest.finish(), public_key_base64, signature_base64);
}

// Chosen when the program is compiled. The text must equal a key under the manifest's "platforms",
// or read_package finds no package.
std::string update_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#else
    return "linux-unknown";
#endif
}

Result<std::filesystem::path> current_executable() {
    std::error_code ec;
    // The kernel's link names the running file itself, whatever name or relative path the program
    // was started by.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Error{"cannot find the running executable: " + ec.message()};
    return {boost::system::in_place_value, std::move(path)};
}

Result<Updater> Updater::make(const AppConfig& config, std::filesystem::path executable) {
    if (config.updater.endpoints.empty())
        return Error{"the updater has no endpoint configured"};
    Updater updater;
    updater.endpoints_ = config.updater.endpoints;
    updater.pubkey_ = config.updater.pubkey;
    updater.current_ = config.package_version;
    updater.executable_ = std::move(executable);
    return updater;
}

// An endpoint that cannot be reached or answers outside 200 to 299 passes the turn to the next.
// The first good status decides: a bad manifest there is an error and not a reason to try another.
// An empty answer means nothing newer.
Result<std::optional<Release>> Updater::check() const {
    HttpRequest request;
    request.time_limit = timeout_;
    request.max_body = max_manifest;
    request.headers.push_back({"Accept", "application/json"});
    // Replaced at each failed endpoint, so when none succeeds the caller gets the reason of the
    // last one.
    Error last{"no endpoint answered"};
    for (const auto& endpoint : endpoints_) {
        auto reply = http_.get(endpoint, request);
        if (!reply) {
            last = Error{"cannot reach the update feed " + endpoint + ": " + reply.error().message};
            continue;
        }
        if (reply->status < 200 || reply->status > 299) {
            last = Error{"the update feed " + endpoint + " answered with status " +
                         std::to_string(reply->status)};
            continue;
        }
        auto manifest = json::parse(reply->body);
        if (!manifest)
            return Error{"the release manifest is not valid JSON: " + manifest.error().message};
        auto release = read_release(*manifest);
        if (!release)
            return release.error();
        const auto version = parse_semver(release->version);
        if (!version)
            return Error{"the release version " + release->version + " is not a semantic version"};
        // A release for no platform of ours is still "nothing newer" when it is not newer.
        if (compare_semver(*version, current_) <= 0)
            return std::optional<Release>();
        if (auto package = read_package(*manifest, update_platform(), *release); !package)
            return package.error();
        return std::optional<Release>(std::move(*release));
    }
    return last;
}

Result<void> Updater::download_and_install(const Release& release, const Progress& progress) const {
    struct stat info {};
    // Taken from the old executable before anything is downloaded, since its mode is given to the
    // new file further down.
    if (::stat(executable_.c_str(), &info) != 0)
        return Error{"cannot read the executable " + executable_.string() + ": " +
                     std::generic_category().message(errno)};
    const auto cannot_replace = [this](const Error& error) {
        return Error{"cannot replace the executable in " + executable_.parent_path().string() +
                     ": " + error.message};
    };
    // The package goes straight to a file beside the executable, which the rename then takes;
    // owner-only until its signature holds, so that nobody runs what is not yet checked.
    auto package = AtomicFile::create(executable_, S_IRUSR | S_IWUSR);
    if (!package)
        return cannot_replace(package.error());
    HttpRequest request;
    request.time_limit = timeout_;
    request.max_body = max_package;
    // No total limit, but a feed that has sent nothing for a while is gone: the download fails
    // rather than hold its worker, and the page's answer, for ever.
    bool stalled = false;
    std::uint64_t received_before = 0;
    // A steady clock, so that setting the system time neither causes nor hides a stall.
    auto last_received = std::chrono::steady_clock::now();
    request.progress = [&](std::uint64_t received, std::uint64_t) {
        const auto now = std::chrono::steady_clock::now();
        // Only a changed count restarts the wait; calls with the same count let the gap grow until
        // it reaches the limit, and answering false then ends the transfer.
        if (received != received_before) {
            received_before = received;
            last_received = now;
        }
        stalled = now - last_received >= stall_limit_;
        return !stalled;
    };
    long status = 0;
    std::optional<std::uint64_t> total;
    std::optional<Error> write_error;
    const auto sent = http_.send(release.url, request,
                                 {[&](const HttpHead& head) {
                                      // Kept outside the callback, because stopping on a bad
                                      // status makes send fail without telling why. Refusing the
                                      // head also keeps an error page out of the package.
                                      status = head.status;
                                      total = head.content_length();
                                      return status >= 200 && status <= 299;
                                  },
                                  [&](std::string_view piece) {
                                      if (auto written = package->write(piece); !written) {
                                          // Saved before stopping the transfer, so the disk's
                                          // error is reported and not just a broken download.
                                          write_error = written.error();
                                          return false;
                                      }
                                      progress(piece.size(), total);
                                      return true;
                                  }});
    // The causes are tested from the most precise to the most general, since each of them also
    // makes send fail. A status of 0 means no head arrived, which is left to the tests below.
    if (status != 0 && (status < 200 || status > 299))
        return Error{"the package download failed with status " + std::to_string(status)};
    if (write_error)
        return cannot_replace(*write_error);
    if (stalled)
        return Error{"the package download failed: nothing arrived for " +
                     std::to_string(stall_limit_.count()) + " s"};
    if (!sent)
        return Error{"the package download failed: " + sent.error().message};
    // The signature is checked over the file as it lies on disk, the bytes the rename installs.
    Blake2b512 digest;
    if (auto read = package->read_back([&](std::string_view piece) { digest.update(piece); });
        !read)
        return cannot_replace(read.error());
    if (auto verified = verify_minisign_digest(digest.finish(), pubkey_, release.signature);
        !verified)
        return verified;
    // Widens the owner-only mode before the rename, so the installed path never shows a file that
    // others cannot run. The mask drops the file type: 0100755 becomes 0755.
    if (auto mode = package->set_mode(info.st_mode & 07777); !mode)
        return cannot_replace(mode.error());
    // A return before this step leaves the old executable in place.
    if (auto committed = package->commit(); !committed)
        return cannot_replace(committed.error());
    return {};
}

std::optional<unsigned> UpdateProgress::add(std::uint64_t piece,
                                            std::optional<std::uint64_t> total) {
    // Counted even when the total is unknown, so a total given later starts from the right sum.
    downloaded_ += piece;
    // An unknown total gives no percentage, and a zero one would divide by zero.
    if (!total || *total == 0)
        return std::nullopt;
    std::uint64_t product = 0;
    // A product too large for 64 bits is held at the maximum instead of wrapping round to a small
    // percentage.
    if (__builtin_mul_overflow(downloaded_, std::uint64_t{100}, &product))
        product = UINT64_MAX;
    const auto percent = static_cast<unsigned>(std::min<std::uint64_t>(product / *total, 100));
    // Answers a percentage only when it changes. Of 1000 bytes, 255 give 25; at 259 the division
    // still gives 25, so nothing is sent. A feed that sends more than its total stays at 100.
    if (last_sent_ == percent)
        return std::nullopt;
    last_sent_ = percent;
    return percent;
}

// Does not return on success, as execv replaces the process; the answer is the reason it failed.
Error restart_program(const std::filesystem::path& executable) {
    // The arguments as the program was started with them.
    auto cmdline = read_file("/proc/self/cmdline", 1024 * 1024, Links::Follow);
    std::vector<std::string> args;
    if (cmdline) {
        std::string_view rest(*cmdline);
        while (!rest.empty()) {
            // Each argument ends with a zero byte: "app", zero, "--x", zero gives two arguments.
            // Empty arguments between others are kept.
            const auto end = rest.find('\0');
            args.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }
    // When the arguments cannot be read, the program still gets its path as the first one.
    if (args.empty())
        args.push_back(executable.string());
    std::vector<char*> argv;
    // These pointers lead into args, which must not change from here to execv; the null that
    // follows ends the list.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // execv discards the buffers of open streams, so pending output is written first.
    std::fflush(nullptr);
    // The new program inherits no descriptor of this one beyond the standard three.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(executable.c_str(), argv.data());
    // Reached when execv failed. The descriptors were marked to close on exec, not closed, so the
    // program still has them and can go on.
    return Error{"cannot restart " + executable.string() + ": " +
                 std::generic_category().message(errno)};
}

namespace {

// The updater of the compiled configuration, for the running executable.
Result<Updater> program_updater(const Shell& shell) {
    auto executable = current_executable();
    if (!executable)
        return executable.error();
    return Updater::make(shell.context().config, std::move(*executable));
}

}  // namespace

asio::awaitable<Result<std::optional<UpdateInfo>>> update_check(Invocation invocation) {
    Shell& shell = invocation.shell();
    auto updater = program_updater(shell);
    if (!updater)
        co_return updater.error();
    // Bounds the requests of this check. update_install leaves the limit as it is, because its
    // updater would apply the same one to the package download.
    updater->set_timeout(std::chrono::seconds(10));
    // The job refers to the updater in this coroutine's frame, which stays alive while the
    // coroutine is suspended.
    auto checking =
        on_slow_pool(shell.runtime(), job_stopped_text, [&updater] { return updater->check(); });
    auto found = co_await std::move(checking);  // g++ 12 rule 1
    if (!found)
        co_return found.error();
    // Nothing newer is a success with an empty value, not an error.
    if (!*found)
        co_return std::optional<UpdateInfo>();
    co_return std::optional<UpdateInfo>(UpdateInfo{(*found)->version, (*found)->notes});
}

asio::awaitable<Result<void>> update_install(Invocation invocation) {
    Shell& shell = invocation.shell();
    auto updater = program_updater(shell);
    if (!updater)
        co_return updater.error();
    auto checking =
        on_slow_pool(shell.runtime(), job_stopped_text, [&updater] { return updater->check(); });
    auto found = co_await std::move(checking);  // g++ 12 rule 1
    if (!found)
        co_return found.error();
    // The one way this command succeeds: there was nothing to install, and the program goes on
    // unchanged.
    if (!*found)
        co_return Result<void>();
    const Release release = std::move(**found);
    // The updater, release and shell are used from the pool's thread; awaiting the job before
    // leaving keeps the first two alive.
    auto installing = on_slow_pool(shell.runtime(), job_stopped_text, [&shell, &updater, &release] {
        UpdateProgress progress;
        return updater->download_and_install(
            release, [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
                // Pieces arrive far more often than the percentage moves; add lets through only
                // the changes, so the page is not flooded.
                if (const auto percent = progress.add(piece, total))
                    shell.emit("update-progress", std::to_string(*percent));
            });
    });
    auto installed = co_await std::move(installing);  // g++ 12 rule 1
    if (!installed)
        co_return Error{std::string(install_failed) + installed.error().message};
    // The last progress reaches the page before the program is replaced.
    auto flushing = shell.on_main([&shell] { shell.flush_events(); });
    co_await std::move(flushing);  // g++ 12 rule 1
    // Uses the path read before the install: after the rename, /proc/self/exe would name the
    // replaced file, with " (deleted)" added.
    co_return Error{std::string(install_failed) + restart_program(updater->executable()).message};
}

}  // namespace brivol
