#pragma once

// The one owner of a Windows kernel object handle (file, mutex, snapshot): closes it when
// the owner goes away. The handle is kept as `void*` (HANDLE) so that this header does not
// pull <windows.h> into every file that holds one.

#include <utility>

namespace platform {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(void* handle) : handle_(normalised(handle)) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    void* get() const { return handle_; }
    bool valid() const { return handle_ != nullptr; }
    // Closes the handle held (if any) and takes `handle`; false when closing failed.
    bool reset(void* handle = nullptr);

private:
    // INVALID_HANDLE_VALUE (what CreateFileW and snapshots answer on failure) counts as none.
    static void* normalised(void* handle) {
        return handle == reinterpret_cast<void*>(static_cast<long long>(-1)) ? nullptr : handle;
    }

    void* handle_ = nullptr;
};

}  // namespace platform
