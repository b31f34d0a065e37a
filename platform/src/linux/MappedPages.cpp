#include "platform/MappedPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {

// Gives `advice` for the whole units of `unit` bytes inside [data, data + size).
void adviseWholeUnits(const void* data, std::size_t size, std::uintptr_t unit, int advice) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + unit - 1) / unit * unit;
    const std::uintptr_t last = (begin + size) / unit * unit;
    if (data == nullptr || last <= first) {
        return;
    }
    // Advice only: a failure (an older kernel, say) changes how fast, never what.
    ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

std::uintptr_t pageSize() {
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

void releaseMappedPages(const void* data, std::size_t size) {
    adviseWholeUnits(data, size, pageSize(), MADV_DONTNEED);
}

void adviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHugePage = 2u << 20;
    adviseWholeUnits(data, size, kHugePage, MADV_HUGEPAGE);
}

void populatePages(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    adviseWholeUnits(data, size, pageSize(), MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace platform
