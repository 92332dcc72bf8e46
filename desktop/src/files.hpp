#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace brivol {

// The whole file as bytes; the error is the operating system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces the file atomically: a temporary file in the same folder with `mode`, written,
// flushed to disk, then renamed over `path`. The error is the operating system's text.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode);

// Replaces the file's whole content in place; the error is the operating system's text.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brivol
