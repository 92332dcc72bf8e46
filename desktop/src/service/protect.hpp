#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace brivol {

// A 256-bit key of the per-user protection of stored logins.
using ProtectionKey = std::array<unsigned char, 32>;

// Where the protection key lives: in the Secret Service when one answers, else in an owner-only
// key file. Any thread; calls to the Secret Service block (at most a D-Bus round trip).
class ProtectionKeys {
public:
    // `key_file` is used when no Secret Service answers; `use_secret_service` false skips it.
    explicit ProtectionKeys(std::filesystem::path key_file, bool use_secret_service = true);

    // The key new files are protected with, created where it is kept when there is none.
    Result<ProtectionKey> for_writing();
    // Every key an existing file may have been protected with.
    std::vector<ProtectionKey> for_reading();

private:
    std::optional<ProtectionKey> from_secret_service(bool create);
    std::optional<ProtectionKey> from_file() const;
    Result<ProtectionKey> create_file() const;

    std::mutex mutex_;
    std::filesystem::path key_file_;
    bool use_secret_service_;
};

// Whether `bytes` are in the protected form.
bool is_protected(std::string_view bytes);
// AES-256-GCM with a fresh nonce, behind a fixed marker.
std::string protect(std::string_view plain, const ProtectionKey& key);
// The plain bytes, or none when the key does not open them or they are damaged.
std::optional<std::string> unprotect(std::string_view bytes, const ProtectionKey& key);

}  // namespace brivol
