#include "platform/MachineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";

// Readable by every user, writable by the owner only.
constexpr mode_t kLockFileMode = 0644;

// Opens the existing lock file, or creates it. The file is never created through an
// existing entry: an entry that is there is opened without following a link and must be
// a regular file (O_NONBLOCK keeps a planted FIFO from blocking the open). Creating with
// O_CREAT on an existing file of another user in sticky /tmp is refused by
// fs.protected_regular, hence the open-then-create order.
int openLockFile(const std::filesystem::path& path) {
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
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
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
    const std::string fileName = fileNameFor(lockName);
    if (fileName.empty() || folder.empty()) {
        return {};
    }
    const int fd = openLockFile(folder / fileName);
    if (fd < 0) {
        return {};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return {Outcome::Acquired, MachineLock(fd)};
    }
    const int error = errno;
    ::close(fd);
    return {error == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed, MachineLock()};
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
