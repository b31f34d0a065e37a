#include "platform/System.h"

#include <windows.h>

namespace platform {

std::uint32_t processId() {
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

std::uint64_t tickCountMs() {
    return static_cast<std::uint64_t>(::GetTickCount64());
}

}  // namespace platform
