#pragma once

// A named lock shared by every process of the user's session: the Linux stand-in for a
// named mutex in the "Local\" namespace. It is a non-blocking exclusive flock on a file
// named after the lock in the session's runtime folder. The kernel drops a flock when its
// holder dies, so a lock left by a crashed process is simply free.

#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/UniqueFd.h"

namespace platform {

// The per-user, per-session runtime folder: $XDG_RUNTIME_DIR when it is an absolute path
// to an existing folder, otherwise /tmp/vesk2-<uid>, created with mode 0700 and accepted
// only when it is a real folder (not a link) owned by this user and closed to others.
// Empty when neither is usable.
std::filesystem::path sessionRuntimeFolder();

class SessionLock {
public:
    enum class Outcome {
        Acquired,  // this object holds the lock until it is destroyed
        Busy,      // another holder has it
        Failed,    // the lock file could not be opened
    };

    struct Attempt;

    // Tries once, without waiting, to take the lock `name` (a plain file name such as
    // "Vesk2Translate-PatchOperation") in sessionRuntimeFolder().
    static Attempt tryAcquire(std::string_view name);
    // The same in `folder`.
    static Attempt tryAcquireIn(const std::filesystem::path& folder, std::string_view name);

    SessionLock() = default;
    SessionLock(SessionLock&&) noexcept = default;
    SessionLock& operator=(SessionLock&&) noexcept = default;
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    ~SessionLock() = default;  // closing the last descriptor releases the flock

    bool held() const { return fd_.valid(); }

private:
    explicit SessionLock(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

struct SessionLock::Attempt {
    Outcome outcome = Outcome::Failed;
    SessionLock lock;  // held only when outcome is Acquired
};

}  // namespace platform
