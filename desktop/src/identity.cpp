/*
 * Provides two identifiers: a random channel secret kept in a file, and a device id derived from
 * the machine's own identifier. The secret is read back when its file holds a valid one, else
 * generated and stored before it is returned. The device id is never stored, only hashed again
 * from the same input, so it stays the same as long as the machine identifier does.
 */
#include "identity.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <system_error>

#include "platform/files.hpp"
#include "shell/core.hpp"
#include "text.hpp"

namespace brivol {
namespace {

constexpr std::string_view secret_file = "channel-secret";
// Far above 64 digits and their spacing, far below what could tire the start-up.
constexpr std::size_t secret_max_size = 4096;
// A machine identifier file is a single short line, so this bound leaves ample room.
constexpr std::size_t machine_id_max_size = 4096;
// A prefix of another length would change every device id, so it stops the build.
static_assert(device_prefix.size() == 14);

// Two digits per byte, high half first: 0xAF gives "af", and 32 bytes give the 64 digits
// is_channel_secret() asks for.
std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0x0F]);
    }
    return hex;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_channel_secret(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!is_hex_digit(c))
            return false;
    }
    return true;
}

// A missing, unreadable or malformed file leads to a new secret that takes its place. Spacing
// around the digits is accepted, so 64 digits and a newline are valid, and the digits are returned
// in the case the file has.
Result<std::string> load_or_create_channel_secret(const std::filesystem::path& folder) {
    const auto path = folder / secret_file;
    if (auto content = read_file(path, secret_max_size); content && is_utf8(*content)) {
        const auto trimmed = trim_unicode(*content);
        if (is_channel_secret(trimmed)) {
            // A secret others could read is kept, but made owner-only.
            (void)restrict_mode(path, 0600);
            return {boost::system::in_place_value, std::string(trimmed)};
        }
    }
    // RAND_bytes answers 1 only on success; otherwise OpenSSL's own error text is returned and the
    // file is left untouched.
    std::array<unsigned char, 32> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        return Error{text};
    }
    std::string secret = to_hex(random.data(), random.size());
    std::error_code ec;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error{ec.message()};
    // The secret is returned only once it is on disk, so no caller works with one that was not
    // kept.
    if (auto written = write_file_atomic(path, secret, 0600); !written)
        return written.error();
    return {boost::system::in_place_value, std::move(secret)};
}

Result<std::string> load_or_create_channel_secret(const Shell& shell) {
    auto folder = shell.app_data_dir();
    if (!folder)
        return folder.error();
    return load_or_create_channel_secret(*folder);
}

// Trimming and lower-casing come before the hash so that "ABC\n" and "abc" give the same id, the
// digest of "brivol-device:abc". The prefix makes the result differ from a plain SHA-256 of the
// machine identifier.
std::optional<std::string> device_id_from_machine_id(std::string_view machine_id) {
    if (!is_utf8(machine_id))
        return std::nullopt;
    std::string normalized(trim_unicode(machine_id));
    // A machine identifier is ASCII; other letters keep their case.
    normalized = to_ascii_lower(normalized);
    if (normalized.empty())
        return std::nullopt;
    std::string input(device_prefix);
    input += normalized;
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    return to_hex(digest.data(), digest.size());
}

// A file that reads well but holds only spacing or invalid UTF-8 is passed over like an unreadable
// one.
std::optional<std::string> read_device_id(std::span<const std::filesystem::path> paths) {
    for (const auto& path : paths) {
        if (auto content = read_file(path, machine_id_max_size, Links::Follow)) {
            if (auto id = device_id_from_machine_id(*content))
                return id;
        }
    }
    return std::nullopt;
}

// C++ runs a local static's initializer once, even with several threads calling. An absent id is
// kept as well and not looked for again.
const std::optional<std::string>& compute_device_id() {
    static const std::optional<std::string> id = [] {
        const std::array<std::filesystem::path, 2> paths = {"/etc/machine-id",
                                                            "/var/lib/dbus/machine-id"};
        return read_device_id(paths);
    }();
    return id;
}

}  // namespace brivol
