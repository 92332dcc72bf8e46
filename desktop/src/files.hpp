#pragma once

#include <sys/types.h>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "result.hpp"

namespace brivol {

// Whether a read follows a symbolic link at the path's last component. The program's own files
// never do; system files (the machine identifier) may be links.
enum class Links { Refuse, Follow };

// The whole file as bytes when it is a regular file of at most `max_size` bytes. A FIFO, device,
// folder or (by default) symbolic link is refused without blocking. The error is the operating
// system's text, "not a regular file" or "file too large".
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size,
                              Links links = Links::Refuse);

// Takes from a regular file (never through a link) every permission bit outside `mode`; its
// content is untouched.
Result<void> restrict_mode(const std::filesystem::path& path, mode_t mode);

// Replaces the file atomically: a temporary file in the same folder with `mode`, written,
// flushed to disk, then renamed over `path` (a link at `path` is replaced, not followed). The
// error is the operating system's text.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode);

// A file the user chose, created or truncated, written in place: what a failed write leaves
// stays there.
class OutputFile {
public:
    OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();
    // Errors are the operating system's texts.
    static Result<OutputFile> create(const std::filesystem::path& path);
    Result<void> write(std::string_view bytes);  // all of it; interrupted writes are retried
    Result<void> close();                        // once, after the last write

private:
    OutputFile() = default;
    int fd_ = -1;
};

// The whole of `bytes` into the file at `path`, created or truncated (see OutputFile).
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brivol
