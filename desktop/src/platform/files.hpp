#pragma once

#include <sys/types.h>
#include <cstddef>
#include <filesystem>
#include <functional>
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

// The regular file at `path` handed to `piece` in order, from its first byte, refused as
// read_file refuses other kinds. Stops at the first failure of `piece` and answers it; the
// other errors are the operating system's texts.
Result<void> read_file_pieces(const std::filesystem::path& path, Links links,
                              const std::function<Result<void>(std::string_view)>& piece);

// Takes from a regular file (never through a link) every permission bit outside `mode`; its
// content is untouched.
Result<void> restrict_mode(const std::filesystem::path& path, mode_t mode);

// A file replaced atomically, written piece by piece: a temporary file ".<name>.XXXXXX" beside
// `path`, created with `mode` and locked while this object holds it, then flushed to disk and
// renamed over `path` by commit() (a link at `path` is replaced, not followed). Dropped without
// a commit, or after a failed one, the temporary file is removed. Errors are the operating
// system's texts.
class AtomicFile {
public:
    AtomicFile(AtomicFile&& other) noexcept
        : path_(std::move(other.path_)),
          temp_(std::move(other.temp_)),
          fd_(std::exchange(other.fd_, -1)) {}
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile();
    static Result<AtomicFile> create(const std::filesystem::path& path, mode_t mode);
    Result<void> write(std::string_view bytes);  // all of it; interrupted writes are retried
    // The permission bits that the file is renamed with, in place of the ones it was created with.
    Result<void> set_mode(mode_t mode);
    // Hands what was written, from its first byte, to `piece` in order.
    Result<void> read_back(const std::function<void(std::string_view)>& piece) const;
    // Once, after the last write. `before_rename`, when given, runs once the data is on disk,
    // just before the rename.
    Result<void> commit(const std::function<void()>& before_rename = {});
    // As commit(), but a file already at `path` stays and the commit fails.
    Result<void> commit_new();

private:
    AtomicFile() = default;
    Result<void> finish(const std::function<void()>& before_rename, bool replace);
    std::filesystem::path path_;
    std::string temp_;
    int fd_ = -1;
};

// The whole of `bytes` into `path` through an AtomicFile.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode, const std::function<void()>& before_rename = {});

// Removes from `folder` what atomic writes killed before their rename left there: regular files
// named "." + N + "." + six letters or digits, for the N that `ours` accepts, that no live
// writer holds. Links, folders and every other name stay. Answers how many went; a folder that
// cannot be listed has none.
std::size_t remove_atomic_leftovers(const std::filesystem::path& folder,
                                    const std::function<bool(std::string_view)>& ours);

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
    // The permission bits that the file is renamed with, in place of the ones it was created with.
    Result<void> set_mode(mode_t mode);
    Result<void> close();  // once, after the last write

private:
    OutputFile() = default;
    int fd_ = -1;
};

// The whole of `bytes` into the file at `path`, created or truncated (see OutputFile).
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brivol
