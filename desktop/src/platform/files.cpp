#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace brivol {
namespace {

Error os_error(int code) {
    return Error{std::generic_category().message(code)};
}

// Writes every byte.
Result<void> write_all(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error(errno);
        if (n == 0)
            return os_error(EIO);  // a write that takes nothing would loop forever
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// An open regular file, closed with the value.
struct RegularFd {
    int fd = -1;
    off_t size = 0;
    mode_t mode = 0;
    RegularFd() = default;
    RegularFd(RegularFd&& other) noexcept
        : fd(std::exchange(other.fd, -1)), size(other.size), mode(other.mode) {}
    RegularFd& operator=(RegularFd&&) = delete;
    ~RegularFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens without blocking on a FIFO and without taking a terminal, then keeps regular files only.
Result<RegularFd> open_regular(const std::filesystem::path& path, int flags, Links links) {
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    RegularFd file;
    file.fd = ::open(path.c_str(), flags);
    if (file.fd < 0)
        return os_error(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return os_error(errno);
    if (!S_ISREG(info.st_mode))
        return Error{"not a regular file"};
    file.size = info.st_size;
    file.mode = info.st_mode;
    return {boost::system::in_place_value, std::move(file)};
}

// Hands the regular file `fd` from its start to `piece` until the end or the first failure;
// the file's offset stays where it was.
Result<void> read_pieces(int fd, const std::function<Result<void>(std::string_view)>& piece) {
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error(errno);
        if (n == 0)
            return {};
        if (auto taken = piece(std::string_view(buffer, static_cast<std::size_t>(n))); !taken)
            return taken;
        at += n;
    }
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size,
                              Links links) {
    auto fd = open_regular(path, O_RDONLY, links);
    if (!fd)
        return fd.error();
    if (static_cast<std::uintmax_t>(fd->size) > max_size)
        return Error{"file too large"};
    std::string bytes;
    auto read = read_pieces(fd->fd, [&](std::string_view piece) -> Result<void> {
        if (bytes.size() + piece.size() > max_size)
            return Error{"file too large"};  // it grew while read
        bytes.append(piece);
        return {};
    });
    if (!read)
        return read.error();
    return {boost::system::in_place_value, std::move(bytes)};
}

Result<void> read_file_pieces(const std::filesystem::path& path, Links links,
                              const std::function<Result<void>(std::string_view)>& piece) {
    auto fd = open_regular(path, O_RDONLY, links);
    if (!fd)
        return fd.error();
    return read_pieces(fd->fd, piece);
}

Result<void> restrict_mode(const std::filesystem::path& path, mode_t mode) {
    auto fd = open_regular(path, O_RDONLY, Links::Refuse);
    if (!fd)
        return fd.error();
    if ((fd->mode & 07777 & ~mode) != 0 && ::fchmod(fd->fd, fd->mode & 07777 & mode) != 0)
        return os_error(errno);
    return {};
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::unlink(temp_.c_str());
        ::close(fd_);
    }
}

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& path, mode_t mode) {
    AtomicFile file;
    file.path_ = path;
    file.temp_ = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    file.fd_ = ::mkostemp(file.temp_.data(), O_CLOEXEC);
    if (file.fd_ < 0)
        return os_error(errno);
    // The lock tells a live write from what a killed one left (remove_atomic_leftovers).
    (void)::flock(file.fd_, LOCK_EX | LOCK_NB);
    if (::fchmod(file.fd_, mode) != 0)
        return os_error(errno);
    return {boost::system::in_place_value, std::move(file)};
}

Result<void> AtomicFile::write(std::string_view bytes) {
    return write_all(fd_, bytes);
}

Result<void> AtomicFile::set_mode(mode_t mode) {
    if (::fchmod(fd_, mode) != 0)
        return os_error(errno);
    return {};
}

Result<void> AtomicFile::read_back(const std::function<void(std::string_view)>& piece) const {
    return read_pieces(fd_, [&piece](std::string_view bytes) -> Result<void> {
        piece(bytes);
        return {};
    });
}

Result<void> AtomicFile::commit(const std::function<void()>& before_rename) {
    return finish(before_rename, true);
}

Result<void> AtomicFile::commit_new() {
    return finish({}, false);
}

namespace {

// Renames `from` to `to` unless a file is at `to`: 0, or the errno of the failure.
int rename_new(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a new link fails on an existing name just the same.
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

}  // namespace

Result<void> AtomicFile::finish(const std::function<void()>& before_rename, bool replace) {
    if (::fsync(fd_) != 0)
        return os_error(errno);
    if (before_rename)
        before_rename();
    // Renamed while still open and locked: no cleaner can take it for a leftover meanwhile.
    const int renamed = replace ? (::rename(temp_.c_str(), path_.c_str()) == 0 ? 0 : errno)
                                : rename_new(temp_.c_str(), path_.c_str());
    if (renamed != 0)
        return os_error(renamed);
    ::close(std::exchange(fd_, -1));  // the data is on disk since the fsync
    // The rename itself reaches the disk with the folder's entry.
    if (const int dir = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode, const std::function<void()>& before_rename) {
    auto file = AtomicFile::create(path, mode);
    if (!file)
        return file.error();
    if (auto written = file->write(bytes); !written)
        return written;
    return file->commit(before_rename);
}

namespace {

// The N of ".N.XXXXXX", the name mkstemp gives a temporary file of N; nothing for other names.
std::optional<std::string_view> leftover_target(std::string_view name) {
    constexpr std::size_t suffix = 7;  // "." and six letters or digits
    if (name.size() < 2 + suffix || name.front() != '.' || name[name.size() - suffix] != '.')
        return std::nullopt;
    for (const char c : name.substr(name.size() - suffix + 1)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return std::nullopt;
    }
    return name.substr(1, name.size() - 1 - suffix);
}

}  // namespace

std::size_t remove_atomic_leftovers(const std::filesystem::path& folder,
                                    const std::function<bool(std::string_view)>& ours) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto target = leftover_target(name);
        if (!target || !ours(*target))
            continue;
        // A writer holds its lock until its rename; a killed one holds nothing.
        auto file = open_regular(it->path(), O_RDONLY, Links::Refuse);
        if (!file || ::flock(file->fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
    OutputFile file;
    file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (file.fd_ < 0)
        return os_error(errno);
    return {boost::system::in_place_value, std::move(file)};
}

Result<void> OutputFile::write(std::string_view bytes) {
    return write_all(fd_, bytes);
}

Result<void> OutputFile::close() {
    if (::close(std::exchange(fd_, -1)) != 0)
        return os_error(errno);
    return {};
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    auto file = OutputFile::create(path);
    if (!file)
        return file.error();
    if (auto written = file->write(bytes); !written)
        return written;
    return file->close();
}

}  // namespace brivol
