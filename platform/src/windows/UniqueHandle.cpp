/*
 * Replaces the owned handle, closing the previous one first and reporting whether that close
 * succeeded.
 */
#include "platform/UniqueHandle.h"

#include <windows.h>

namespace platform {

bool UniqueHandle::reset(void* handle) {
    bool closed = true;
    if (handle_ != nullptr) {
        closed = ::CloseHandle(handle_) != 0;
    }
    handle_ = normalised(handle);
    return closed;
}

}  // namespace platform
