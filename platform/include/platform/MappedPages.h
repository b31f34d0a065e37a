#pragma once

#include <cstddef>

namespace platform {

// Tells the kernel that the whole pages inside [data, data + size) of a read-only,
// file-backed mapping (such as data linked into the executable) are not needed now. They
// leave the resident set and are read back from the file if touched again. Must not be
// used on memory that was ever written (heap, stack): its contents would be lost.
void releaseMappedPages(const void* data, std::size_t size);

// For a large heap buffer about to be filled: asks for huge pages for [data, data + size)
// where the system allows them. Advice only; call before the memory is first written.
void adviseHugePages(void* data, std::size_t size);

// Makes the whole pages inside [data, data + size) of private anonymous memory resident and
// writable now, so that filling them later takes no page faults. Contents are unchanged.
// Advice only: where the system cannot, the pages are faulted in when first written.
void populatePages(void* data, std::size_t size);

}  // namespace platform
