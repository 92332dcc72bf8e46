#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace brivol {
namespace {

Error os_error(int code) {
    return Error{std::generic_category().message(code)};
}

// Writes every byte; 0, or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return os_error(errno);
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return os_error(code);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {boost::system::in_place_value, std::move(bytes)};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode) {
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

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return os_error(errno);
    if (const int code = write_all(fd, bytes)) {
        ::close(fd);
        return os_error(code);
    }
    if (::close(fd) != 0)
        return os_error(errno);
    return {};
}

}  // namespace brivol
