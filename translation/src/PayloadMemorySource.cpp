#include "PayloadMemorySource.h"

#include <algorithm>
#include <cstdio>

#include "platform/MappedPages.h"

namespace translation {

la_ssize_t readSlice(archive*, void* context, const void** buffer) {
    auto* source = static_cast<MemorySource*>(context);
    // libarchive keeps a slice only until it asks for the next one.
    if (source->releaseConsumed && source->lastSliceSize != 0) {
        platform::releaseMappedPages(source->bytes.data() + source->lastSliceBegin,
                                     source->lastSliceSize);
    }
    const std::size_t size = std::min(kSliceSize, source->bytes.size() - source->position);
    *buffer = source->bytes.data() + source->position;
    source->lastSliceBegin = source->position;
    source->lastSliceSize = size;
    source->position += size;
    return static_cast<la_ssize_t>(size);
}

la_int64_t seekTo(archive*, void* context, la_int64_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(context);
    const auto size = static_cast<la_int64_t>(source->bytes.size());
    la_int64_t origin = 0;
    if (whence == SEEK_CUR) {
        origin = static_cast<la_int64_t>(source->position);
    } else if (whence == SEEK_END) {
        origin = size;
    }
    // Overflow-safe form of "origin + offset within [0, size]".
    if ((offset < 0 && -offset > origin) || (offset > 0 && offset > size - origin)) {
        return ARCHIVE_FATAL;
    }
    source->position = static_cast<std::size_t>(origin + offset);
    return static_cast<la_int64_t>(source->position);
}

la_int64_t skipAhead(archive* a, void* context, la_int64_t request) {
    auto* source = static_cast<MemorySource*>(context);
    const auto left = static_cast<la_int64_t>(source->bytes.size() - source->position);
    const la_int64_t step = std::clamp<la_int64_t>(request, 0, left);
    return seekTo(a, context, step, SEEK_CUR) < 0 ? 0 : step;
}

}  // namespace translation
