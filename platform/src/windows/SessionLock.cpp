#include "platform/SessionLock.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <set>

#include "NamedMutex.h"
#include "WideText.h"

namespace platform {
namespace {

// The names of the session locks this process holds. A Win32 mutex may be taken again by
// the thread that owns it; the lock may not, so an attempt on a name held here is Busy.
std::mutex heldGuard;
std::set<std::string>& heldNames() {
    static std::set<std::string> names;
    return names;
}

// FNV-1a over the folder's absolute path, for a per-folder lock name.
std::string folderDigest(const std::filesystem::path& folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    if (error) {
        absolute = folder;
    }
    const std::wstring text = absolute.lexically_normal().wstring();
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t unit : text) {
        hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

}  // namespace

SessionLock::Attempt SessionLock::tryAcquire(std::string_view name) {
    const std::wstring mutexName = windows::mutexName(L"Local\\", name);
    if (mutexName.empty() || name.starts_with("Local\\")) {
        return {};
    }
    {
        std::lock_guard guard(heldGuard);
        if (heldNames().contains(std::string(name))) {
            return {Outcome::Busy, SessionLock()};
        }
    }
    bool existed = false;
    UniqueHandle mutex = windows::createMutex(mutexName, existed);
    if (!mutex.valid()) {
        return {};
    }
    switch (::WaitForSingleObject(mutex.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder died: the lock is ours now
        break;
    case WAIT_TIMEOUT:
        return {Outcome::Busy, SessionLock()};
    default:
        return {};
    }
    std::lock_guard guard(heldGuard);
    if (!heldNames().insert(std::string(name)).second) {
        ::ReleaseMutex(mutex.get());  // another thread of ours won the race
        return {Outcome::Busy, SessionLock()};
    }
    return {Outcome::Acquired, SessionLock(std::move(mutex), std::string(name))};
}

SessionLock::Attempt SessionLock::tryAcquireIn(const std::filesystem::path& folder,
                                               std::string_view name) {
    if (name.empty() || folder.empty()) {
        return {};
    }
    return tryAcquire(std::string(name) + "." + folderDigest(folder));
}

SessionLock::SessionLock(SessionLock&& other) noexcept
    : lock_(std::move(other.lock_)), key_(std::exchange(other.key_, {})) {}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
    if (this != &other) {
        release();
        lock_ = std::move(other.lock_);
        key_ = std::exchange(other.key_, {});
    }
    return *this;
}

SessionLock::~SessionLock() {
    release();
}

void SessionLock::release() {
    if (!lock_.valid()) {
        return;
    }
    // Only the owning thread can release a mutex; from any other thread the handle is
    // closed and the mutex counts as abandoned (taken by the next attempt) once that
    // thread ends.
    ::ReleaseMutex(lock_.get());
    lock_.reset();
    std::lock_guard guard(heldGuard);
    heldNames().erase(key_);
    key_.clear();
}

}  // namespace platform
