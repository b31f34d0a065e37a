#include "platform/System.h"

#include <time.h>
#include <unistd.h>

namespace platform {

std::uint32_t processId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint64_t tickCountMs() {
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace platform
