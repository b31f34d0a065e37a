#pragma once

// A named lock shared by every process of the machine, whoever runs it.
//
// On Windows it is the named mutex itself: the lock is held while this process's handle
// keeps the mutex in existence, and an attempt that finds it existing is Busy.
//
// On Linux it stands in for a named mutex in the "Global\" namespace: it is a non-blocking exclusive flock on a
// file named after the lock in /tmp. The file is readable by every user, so a process of
// another user opens it read-only and still sees the lock (flock needs no write access).
// The kernel drops a flock when its holder dies, so a lock left by a crashed process is
// simply free. The file itself stays behind; it carries no data.
//
//   auto attempt = platform::MachineLock::tryAcquire(
//       "Global\\Vesk2Translate.SingleInstance.{...}");
//   if (attempt.outcome == platform::MachineLock::Outcome::Busy) return 0;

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

class MachineLock {
public:
    enum class Outcome {
        Acquired,  // this object holds the lock until it is destroyed
        Busy,      // another process holds it
        Failed,    // the name is not acceptable, or the lock file could not be opened
    };

    struct Attempt;

    // Tries once, without waiting, to take the lock `lockName`.
    static Attempt tryAcquire(std::string_view lockName);

#ifndef _WIN32
    // The folder machine-wide lock files live in.
    static std::filesystem::path folder() { return "/tmp"; }

    // The lock file's name for `lockName`: the name without its "Global\" prefix, plus
    // ".lock". Empty when the rest is empty, "." or "..", or holds "/", "\" or NUL.
    static std::string fileNameFor(std::string_view lockName);

    // The same as tryAcquire in `folder` instead of folder() (tests).
    static Attempt tryAcquireIn(const std::filesystem::path& folder, std::string_view lockName);
#endif

    MachineLock() = default;

    bool held() const { return fd_.valid(); }
    // Gives the lock up now (destroying the object does the same).
    void release();

private:
#ifdef _WIN32
    using Owner = UniqueHandle;
#else
    using Owner = UniqueFd;
#endif
    explicit MachineLock(Owner owner) : fd_(std::move(owner)) {}

    Owner fd_;
};

struct MachineLock::Attempt {
    Outcome outcome = Outcome::Failed;
    MachineLock lock;     // held only when outcome is Acquired
    std::string failure;  // Failed: why, naming the lock file (e.g. "... : a directory, ...")
};

}  // namespace platform
