#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace brivol {

class Shell;

// Fixed text hashed in front of the machine identifier.
inline constexpr std::string_view device_prefix = "brivol-device:";

// Whether `text` is exactly 64 ASCII hexadecimal digits of either case.
bool is_channel_secret(std::string_view text);

// The channel secret kept in `folder`/"channel-secret": a valid file is used as it is; otherwise
// 32 random bytes as lowercase hex, written owner-only and atomically. Never logged.
Result<std::string> load_or_create_channel_secret(const std::filesystem::path& folder);
// The same in the shell's application-data folder.
Result<std::string> load_or_create_channel_secret(const Shell& shell);

// SHA-256 of the prefix and the trimmed, lower-cased machine identifier; absent when empty.
std::optional<std::string> device_id_from_machine_id(std::string_view machine_id);

// The first readable file of `paths` as a device identifier; absent when none gives one.
std::optional<std::string> read_device_id(std::span<const std::filesystem::path> paths);

// Any thread: computed once per process from /etc/machine-id, else /var/lib/dbus/machine-id.
const std::optional<std::string>& compute_device_id();

}  // namespace brivol
