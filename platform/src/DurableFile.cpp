#include "platform/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

std::error_code writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return {};
}

// fsync, then close; the first error wins and the descriptor is closed either way.
std::error_code flushAndClose(int fd) {
    std::error_code error;
    if (::fsync(fd) != 0) {
        error = lastError();
    }
    if (::close(fd) != 0 && !error) {
        error = lastError();
    }
    return error;
}

std::error_code copyFileDurably(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        return lastError();
    }
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        const auto error = lastError();
        ::close(in);
        return error;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(in);
        return std::make_error_code(std::errc::invalid_argument);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                           info.st_mode & 07777);
    if (out < 0) {
        const auto error = lastError();
        ::close(in);
        return error;
    }
    std::error_code error;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = lastError();
            break;
        }
        if (got == 0) {
            break;
        }
        if ((error = writeAll(out, buffer, static_cast<std::size_t>(got)))) {
            break;
        }
    }
    ::close(in);
    const auto closeError = flushAndClose(out);
    return error ? error : closeError;
}

}  // namespace

std::error_code writeFileDurably(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return lastError();
    }
    const auto error = writeAll(fd, bytes.data(), bytes.size());
    const auto closeError = flushAndClose(fd);
    return error ? error : closeError;
}

std::error_code syncFolder(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    std::error_code error;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        error = lastError();
    }
    ::close(fd);
    return error;
}

std::error_code moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return {};
    }
    if (errno != EXDEV) {
        return lastError();
    }
    auto temporary = to;
    temporary.replace_filename("." + to.filename().string() + ".vesk2-move-" +
                               std::to_string(::getpid()));
    if (auto error = copyFileDurably(from, temporary)) {
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
        const auto error = lastError();
        ::unlink(temporary.c_str());
        return error;
    }
    if (::unlink(from.c_str()) != 0) {
        return lastError();
    }
    return {};
}

std::optional<bool> isSymbolicLink(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return S_ISLNK(info.st_mode);
}

}  // namespace platform
