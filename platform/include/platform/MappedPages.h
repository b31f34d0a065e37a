#pragma once

#include <cstddef>

namespace platform {

// Tells the kernel that the whole pages inside [data, data + size) of a read-only,
// file-backed mapping (such as data linked into the executable) are not needed now. They
// leave the resident set and are read back from the file if touched again. Must not be
// used on memory that was ever written (heap, stack): its contents would be lost.
void releaseMappedPages(const void* data, std::size_t size);

}  // namespace platform
