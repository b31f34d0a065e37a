#include "platform/DurableFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The one write loop: all of `bytes`, through short writes and interruptions.
std::error_code writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return {};
}

// Writes all of `bytes` in pieces and starts the device writes of each piece as soon as it
// is in the page cache, so that for a large file the device is busy while the rest is still
// being copied, and the final fsync has less left to wait for. Advice only: where the file
// system cannot start writes early, the fsync does all of it as before.
std::error_code writeAllStartingWriteback(int fd, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kPiece = 4u << 20;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t size = std::min(kPiece, bytes.size() - at);
        if (auto error = writeAll(fd, bytes.subspan(at, size))) {
            return error;
        }
        if (size == kPiece) {
            ::sync_file_range(fd, static_cast<off64_t>(at), static_cast<off64_t>(size),
                              SYNC_FILE_RANGE_WRITE);
        }
    }
    return {};
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// fsync, then close; the first error wins and the descriptor is closed either way.
std::error_code flushAndClose(UniqueFd& fd) {
    std::error_code error;
    if (::fsync(fd.get()) != 0) {
        error = lastError();
    }
    if (!fd.reset() && !error) {
        error = lastError();
    }
    return error;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// Creates a new file beside `target` under a name nobody else uses, with `mode` less the
// umask (the kernel applies it, so the process umask is never read or changed).
UniqueFd createTemporaryBeside(const std::filesystem::path& target, unsigned mode,
                               std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != sizeof random) {
            return {};
        }
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random));
        temporary = folderOf(target) / ("." + target.filename().string() + suffix);
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(mode)));
        if (fd.valid() || errno != EEXIST) {
            return fd;
        }
    }
    return {};
}

std::error_code copyFileDurably(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid()) {
        return lastError();
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        return lastError();
    }
    if (!S_ISREG(info.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        info.st_mode & 07777));
    if (!out.valid()) {
        return lastError();
    }
    std::error_code error;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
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
        if ((error = writeAll(out.get(), {buffer, static_cast<std::size_t>(got)}))) {
            break;
        }
    }
    const auto closeError = flushAndClose(out);
    return error ? error : closeError;
}

}  // namespace

std::error_code writeFileDurably(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) {
        return lastError();
    }
    const auto error = writeAllStartingWriteback(fd.get(), bytes);
    const auto closeError = flushAndClose(fd);
    return error ? error : closeError;
}

std::error_code syncFolder(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return lastError();
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return lastError();
    }
    return {};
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

CreateOutcome createNewFile(const std::filesystem::path& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return errno == EEXIST ? CreateOutcome::AlreadyExists : CreateOutcome::Failed;
    }
    if (writeAll(fd.get(), bytesOf(bytes)) || flushAndClose(fd)) {
        return CreateOutcome::Failed;
    }
    syncFolder(folderOf(path));  // best effort: the data itself is safe already
    return CreateOutcome::Created;
}

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           unsigned newFileMode) {
    if (path.empty() || !path.has_filename()) {
        return false;
    }
    std::error_code error;
    std::filesystem::path target = path;
    // Follow a link so that the file it names is replaced rather than the link itself.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        target = std::filesystem::canonical(path, error);
        if (error) {
            return false;
        }
    }

    std::optional<mode_t> keptMode;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return false;
        }
        // Renaming over a file needs only the folder's permission; a read-only file is
        // refused here as writing into it would be. The owner's bit counts even for root.
        if ((existing.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0) {
            return false;
        }
        keptMode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }

    std::filesystem::path temporary;
    UniqueFd fd = createTemporaryBeside(target, newFileMode & 07777, temporary);
    if (!fd.valid()) {
        return false;
    }
    const bool written = !writeAll(fd.get(), bytesOf(bytes)) &&
                         (!keptMode || ::fchmod(fd.get(), *keptMode) == 0) && !flushAndClose(fd);
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folderOf(target));  // best effort: some file systems refuse to sync folders
    return true;
}

}  // namespace platform
