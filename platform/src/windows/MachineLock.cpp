/*
 * Holds a machine-wide lock by keeping a named mutex alive in the Global namespace. Whoever
 * creates the mutex holds the lock, and tryAcquire never waits on it. Its existence is the lock.
 */
#include "platform/MachineLock.h"

#include <windows.h>

#include "NamedMutex.h"
#include "WideText.h"

namespace platform {

MachineLock::Attempt MachineLock::tryAcquire(std::string_view lockName) {
    Attempt attempt;
    const std::wstring name = windows::mutexName(L"Global\\", lockName);
    if (name.empty()) {
        attempt.failure = "\"" + std::string(lockName) + "\" names no mutex";
        return attempt;
    }
    bool existed = false;
    UniqueHandle mutex = windows::createMutex(name, existed);
    if (!mutex.valid()) {
        attempt.failure = std::string(lockName) + ": " + windows::lastError().message();
        return attempt;
    }
    // Another handle created the name first, so a second caller gets existed == true and Busy.
    if (existed) {
        attempt.outcome = Outcome::Busy;  // closing our handle leaves the holder's alone
        return attempt;
    }
    attempt.outcome = Outcome::Acquired;
    attempt.lock = MachineLock(std::move(mutex));
    return attempt;
}

void MachineLock::release() {
    fd_.reset();  // the mutex ceases to exist with its last handle
}

}  // namespace platform
