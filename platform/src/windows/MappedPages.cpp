#include "platform/MappedPages.h"

// The embedded archive is part of the executable's image, which Windows pages in and out
// on its own; large output buffers are committed by the allocator. None of the hints has
// an equivalent worth its risk here, so each is a no-op.

namespace platform {

void releaseMappedPages(const void*, std::size_t) {}

void adviseHugePages(void*, std::size_t) {}

void populatePages(void*, std::size_t) {}

}  // namespace platform
