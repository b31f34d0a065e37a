#include "platform/MachineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace platform {
namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";

// Readable by every user, writable by the owner only.
constexpr mode_t kLockFileMode = 0644;

// What an entry that is not a regular file is, for the failure text.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "something";
}

// Opens the existing lock file, or creates it. The file is never created through an
// existing entry: an entry that is there is opened without following a link and must be
// a regular file (O_NONBLOCK keeps a planted FIFO from blocking the open). Creating with
// O_CREAT on an existing file of another user in sticky /tmp is refused by
// fs.protected_regular, hence the open-then-create order. On failure answers no descriptor
// and says why in `failure`.
UniqueFd openLockFile(const std::filesystem::path& path, std::string& failure) {
    constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        UniqueFd fd(::open(path.c_str(), kOpenFlags));
        if (!fd.valid() && errno == ENOENT) {
            fd.reset(::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockFileMode));
            if (fd.valid()) {
                // The umask may have taken the read bits of others away; put them back so
                // that another user's start still sees the lock.
                (void)::fchmod(fd.get(), kLockFileMode);
            } else if (errno == EEXIST) {
                continue;  // created by someone else meanwhile: open theirs
            }
        }
        if (!fd.valid()) {
            const int error = errno;
            // ELOOP from O_NOFOLLOW: a symbolic link sits at the path.
            failure = path.string() + ": " +
                      (error == ELOOP ? std::string("a symbolic link, not a regular file")
                                      : std::string(std::strerror(error)));
            return {};
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            failure = path.string() + ": " + kindOf(info.st_mode) + ", not a regular file";
            return {};
        }
        return fd;
    }
    failure = path.string() + ": keeps disappearing and reappearing";
    return {};
}

}  // namespace

std::string MachineLock::fileNameFor(std::string_view lockName) {
    if (lockName.starts_with(kGlobalPrefix)) {
        lockName.remove_prefix(kGlobalPrefix.size());
    }
    if (lockName.empty() || lockName == "." || lockName == ".." ||
        lockName.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
        return {};
    }
    return std::string(lockName) + ".lock";
}

MachineLock::Attempt MachineLock::tryAcquire(std::string_view lockName) {
    return tryAcquireIn(folder(), lockName);
}

MachineLock::Attempt MachineLock::tryAcquireIn(const std::filesystem::path& folder,
                                               std::string_view lockName) {
    Attempt attempt;
    const std::string fileName = fileNameFor(lockName);
    if (fileName.empty() || folder.empty()) {
        attempt.failure = "\"" + std::string(lockName) + "\" names no lock file";
        return attempt;
    }
    const std::filesystem::path path = folder / fileName;
    UniqueFd fd = openLockFile(path, attempt.failure);
    if (!fd.valid()) {
        return attempt;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        attempt.outcome = Outcome::Acquired;
        attempt.lock = MachineLock(std::move(fd));
        return attempt;
    }
    const int error = errno;
    if (error == EWOULDBLOCK) {
        attempt.outcome = Outcome::Busy;
    } else {
        attempt.failure = path.string() + ": " + std::strerror(error);
    }
    return attempt;
}

void MachineLock::release() {
    fd_.reset();  // closing the last descriptor drops the flock
}

}  // namespace platform
