#pragma once

// The payload archive as libarchive reads it: straight from memory, in slices, never
// copied.

#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace translation {

// How much of the archive libarchive gets per read; also the granularity in which pages
// of the embedded archive are released once read.
inline constexpr std::size_t kSliceSize = 1u << 20;

struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    // For the archive linked into the executable: release each slice's pages once
    // libarchive has moved past it, so that the packed archive does not stay resident
    // next to the decoded files. Never set for heap memory.
    bool releaseConsumed = false;
    std::size_t lastSliceBegin = 0;
    std::size_t lastSliceSize = 0;
};

// libarchive's read, seek and skip callbacks over a MemorySource (the context).
la_ssize_t readSlice(archive*, void* context, const void** buffer);
la_int64_t seekTo(archive*, void* context, la_int64_t offset, int whence);
la_int64_t skipAhead(archive* a, void* context, la_int64_t request);

}  // namespace translation
