#include "platform/SessionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace platform {
namespace {

bool isUsableRuntimeFolder(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] == '/' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The fallback under /tmp: ours, a real folder, and closed to everyone else. Anything else
// could be a trap laid by another user, so it is refused rather than repaired.
std::filesystem::path privateTmpFolder() {
    const uid_t uid = ::getuid();
    const std::string path = "/tmp/vesk2-" + std::to_string(uid);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
        (info.st_mode & 0077) != 0) {
        return {};
    }
    return path;
}

}  // namespace

std::filesystem::path sessionRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (isUsableRuntimeFolder(runtime)) {
        return runtime;
    }
    return privateTmpFolder();
}

SessionLock::Attempt SessionLock::tryAcquire(std::string_view name) {
    const auto folder = sessionRuntimeFolder();
    if (folder.empty()) {
        return {};
    }
    return tryAcquireIn(folder, name);
}

SessionLock::Attempt SessionLock::tryAcquireIn(const std::filesystem::path& folder,
                                               std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return {};
    }
    const auto path = folder / (std::string(name) + ".lock");
    // O_NOFOLLOW: a link planted under the lock's name is not followed anywhere else.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return {};
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return {Outcome::Acquired, SessionLock(std::move(fd), {})};
    }
    return {errno == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed, SessionLock()};
}

SessionLock::SessionLock(SessionLock&& other) noexcept = default;
SessionLock& SessionLock::operator=(SessionLock&& other) noexcept = default;

// Closing the last descriptor releases the flock.
SessionLock::~SessionLock() = default;

}  // namespace platform
