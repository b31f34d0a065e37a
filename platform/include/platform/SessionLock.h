#pragma once

// A named lock shared by every process of the user's session, tried once and never waited
// for. A lock left by a holder that died is free.
//
// On Windows it is a named mutex in the "Local\" namespace, taken with a zero wait (an
// abandoned mutex counts as taken) and released by the thread that took it; a second
// attempt from this process while it is held is Busy, as it is from any other process.
//
// On Linux it stands in for that mutex: a non-blocking exclusive flock on a file named
// after the lock in the session's runtime folder, which the kernel drops when its holder
// dies.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#ifdef _WIN32
#include "platform/UniqueHandle.h"
#else
#include "platform/UniqueFd.h"
#endif

namespace platform {

#ifndef _WIN32
// The per-user, per-session runtime folder: $XDG_RUNTIME_DIR when it is an absolute path
// to an existing folder, otherwise /tmp/vesk2-<uid>, created with mode 0700 and accepted
// only when it is a real folder (not a link) owned by this user and closed to others.
// Empty when neither is usable.
std::filesystem::path sessionRuntimeFolder();
#endif

class SessionLock {
public:
    enum class Outcome {
        Acquired,  // this object holds the lock until it is destroyed
        Busy,      // another holder has it
        Failed,    // the lock (file or mutex) could not be opened
    };

    struct Attempt;

    // Tries once, without waiting, to take the lock `name` (a plain name such as
    // "Vesk2Translate-PatchOperation"): on Linux a file in sessionRuntimeFolder(), on
    // Windows the mutex "Local\<name>".
    static Attempt tryAcquire(std::string_view name);
    // The same, scoped to `folder`: a lock file in `folder` on Linux; on Windows a mutex
    // whose name adds a digest of the folder's absolute path to `name`.
    static Attempt tryAcquireIn(const std::filesystem::path& folder, std::string_view name);

    SessionLock() = default;
    SessionLock(SessionLock&& other) noexcept;
    SessionLock& operator=(SessionLock&& other) noexcept;
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    ~SessionLock();

    bool held() const { return lock_.valid(); }

private:
#ifdef _WIN32
    using Owner = UniqueHandle;
#else
    using Owner = UniqueFd;
#endif
    SessionLock(Owner lock, std::string key) : lock_(std::move(lock)), key_(std::move(key)) {}
    void release();

    Owner lock_;       // the flock's descriptor, or the owned mutex
    std::string key_;  // Windows: the mutex's name, while this process holds it
};

struct SessionLock::Attempt {
    Outcome outcome = Outcome::Failed;
    SessionLock lock;  // held only when outcome is Acquired
};

}  // namespace platform
