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
// fs.protected_regular, hence the open-then-create order. On failure answers -1 and says
// why in `failure`.
int openLockFile(const std::filesystem::path& path, std::string& failure) {
    constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), kOpenFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockFileMode);
            if (fd >= 0) {
                // The umask may have taken the read bits of others away; put them back so
                // that another user's start still sees the lock.
                (void)::fchmod(fd, kLockFileMode);
            } else if (errno == EEXIST) {
                continue;  // created by someone else meanwhile: open theirs
            }
        }
        if (fd < 0) {
            const int error = errno;
            // ELOOP from O_NOFOLLOW: a symbolic link sits at the path.
            failure = path.string() + ": " +
                      (error == ELOOP ? std::string("a symbolic link, not a regular file")
                                      : std::string(std::strerror(error)));
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            failure = path.string() + ": " + kindOf(info.st_mode) + ", not a regular file";
            return -1;
        }
        return fd;
    }
    failure = path.string() + ": keeps disappearing and reappearing";
    return -1;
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
    const int fd = openLockFile(path, attempt.failure);
    if (fd < 0) {
        return attempt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        attempt.outcome = Outcome::Acquired;
        attempt.lock = MachineLock(fd);
        return attempt;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
        attempt.outcome = Outcome::Busy;
    } else {
        attempt.failure = path.string() + ": " + std::strerror(error);
    }
    return attempt;
}

MachineLock::MachineLock(MachineLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MachineLock& MachineLock::operator=(MachineLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

MachineLock::~MachineLock() {
    release();
}

void MachineLock::release() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));  // closing the last descriptor drops the flock
    }
}

}  // namespace platform
