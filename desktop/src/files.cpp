/*
 * Reads, writes and restricts files through raw POSIX descriptors, turning errno into the text of
 * an Error. Reads and mode changes share one opener that checks the descriptor it has just opened,
 * so the check and the later use concern the same file. Replacing a file goes through a temporary
 * one and a rename, while OutputFile writes straight into the given path; both finish short writes
 * with the same loop.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace brivol {
namespace {

// Takes the code as an argument so that callers can save errno before their cleanup calls
// overwrite it.
Error os_error(int code) {
    return Error{std::generic_category().message(code)};
}

// Writes every byte; 0, or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
    // If the first write takes 6 of 10 bytes, the next one starts at offset 6 and asks for 4.
    // Empty input makes no call and succeeds.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;  // a write that takes nothing would loop forever
        done += static_cast<std::size_t>(n);
    }
    return 0;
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
    // Only the last component is covered: links among the parent folders are still followed.
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    RegularFd file;
    file.fd = ::open(path.c_str(), flags);
    if (file.fd < 0)
        return os_error(errno);
    struct stat info {};
    // Asks about the open descriptor, not the path, so a file swapped in at the path cannot change
    // the answer.
    if (::fstat(file.fd, &info) != 0)
        return os_error(errno);
    if (!S_ISREG(info.st_mode))
        return Error{"not a regular file"};
    file.size = info.st_size;
    file.mode = info.st_mode;
    return {boost::system::in_place_value, std::move(file)};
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
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd->fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error(errno);
        if (n == 0)
            break;
        // Tested before the append, so `bytes` never exceeds the limit: with 20000 allowed, 16384
        // bytes fit, and 5000 more are refused.
        if (bytes.size() + static_cast<std::size_t>(n) > max_size)
            return Error{"file too large"};  // it grew while read
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return {boost::system::in_place_value, std::move(bytes)};
}

Result<void> restrict_mode(const std::filesystem::path& path, mode_t mode) {
    auto fd = open_regular(path, O_RDONLY, Links::Refuse);
    if (!fd)
        return fd.error();
    // A file at 0644 with `mode` 0600 has 0044 outside it and becomes 0600; one at 0400 has
    // nothing outside and is left alone.
    if ((fd->mode & 07777 & ~mode) != 0 && ::fchmod(fd->fd, fd->mode & 07777 & mode) != 0)
        return os_error(errno);
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode) {
    // For "/a/b.json" the template is "/a/.b.json.XXXXXX"; mkstemp fills in the X's in place. The
    // same folder keeps the rename within one filesystem.
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return os_error(errno);
    auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return os_error(code);
    };
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    if (const int code = write_all(fd, bytes))
        return fail(code);
    // Flushed before the rename, so that after a crash the final name does not lead to content
    // that never reached the disk.
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return os_error(code);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return os_error(code);
    }
    // The rename itself reaches the disk with the folder's entry.
    if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
    OutputFile file;
    // The umask reduces 0666 here, whereas write_file_atomic sets its mode exactly with fchmod.
    file.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (file.fd_ < 0)
        return os_error(errno);
    return {boost::system::in_place_value, std::move(file)};
}

Result<void> OutputFile::write(std::string_view bytes) {
    if (const int code = write_all(fd_, bytes))
        return os_error(code);
    return {};
}

Result<void> OutputFile::close() {
    // The member is -1 before the result is known, so the destructor cannot close the same number
    // again.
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
