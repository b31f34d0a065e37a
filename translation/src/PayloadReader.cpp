// The payload reader: decodes the two payload files from a 7z archive held in memory.
//
// libarchive does the 7z work, with only its 7z reader enabled. The archive is handed to
// it in slices straight from memory (never copied), and every status other than OK or
// end-of-archive counts as a failure: libarchive reports a CRC mismatch as ARCHIVE_WARN.

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/MappedPages.h"
#include "translation/Payload.h"

namespace translation {
namespace {

// How much of the archive libarchive gets per read; also the granularity in which pages
// of the embedded archive are released once read.
constexpr std::size_t kSliceSize = 1u << 20;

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

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Reads the current entry's data into `out`, which already has the entry's declared size.
bool readEntryData(archive* a, std::vector<std::uint8_t>& out) {
    std::size_t written = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(a, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK || offset < 0 || static_cast<std::uint64_t>(offset) > out.size() ||
            size > out.size() - static_cast<std::size_t>(offset)) {
            return false;
        }
        if (size != 0) {
            std::memcpy(out.data() + offset, block, size);
        }
        written = std::max(written, static_cast<std::size_t>(offset) + size);
    }
    return written == out.size();
}

// How much of the archive one reader looks at.
enum class Scope {
    WholeArchive,  // check every entry to the end of the archive
    UpToWanted,    // stop once the wanted file is decoded; another reader checks the rest
};

// Checks the archive's entries and decodes the payload file `wanted` (every payload file
// when it is empty); other payload files are skipped, not decoded.
bool readArchive(std::span<const std::uint8_t> bytes, PayloadData& data,
                 std::optional<std::size_t> wanted, Scope scope, bool releaseConsumed) {
    if (bytes.empty()) {
        return false;
    }
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader || archive_read_support_format_7zip(reader.get()) != ARCHIVE_OK) {
        return false;
    }
    MemorySource source{bytes, 0, releaseConsumed};
    if (archive_read_set_callback_data(reader.get(), &source) != ARCHIVE_OK ||
        archive_read_set_read_callback(reader.get(), readSlice) != ARCHIVE_OK ||
        archive_read_set_seek_callback(reader.get(), seekTo) != ARCHIVE_OK ||
        archive_read_set_skip_callback(reader.get(), skipAhead) != ARCHIVE_OK ||
        archive_read_open1(reader.get()) != ARCHIVE_OK) {
        return false;
    }

    std::array<bool, kPayloadFileCount> found{};
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return false;
        }
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            continue;
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (type != AE_IFREG || name == nullptr) {
            return false;  // a link or device is no payload file
        }
        std::size_t index = 0;
        while (index < kPayloadFileCount && !payloadNameMatches(name, index)) {
            ++index;
        }
        if (index == kPayloadFileCount || found[index]) {
            return false;  // a file beyond the payload, or a payload path given twice
        }
        // The size comes from the archive's header; nothing is decoded before this check.
        if (!archive_entry_size_is_set(entry)) {
            return false;
        }
        const la_int64_t size = archive_entry_size(entry);
        if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxPayloadFileSize) {
            return false;
        }
        found[index] = true;
        if (wanted && *wanted != index) {
            continue;  // another reader decodes it; the next header skips its data
        }
        auto& out = data[index];
        out.clear();
        out.shrink_to_fit();
        out.resize(static_cast<std::size_t>(size));
        if (!readEntryData(reader.get(), out)) {
            return false;
        }
        if (scope == Scope::UpToWanted) {
            // Moving on would make libarchive decode the following block just to skip it.
            return true;
        }
    }
    return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

// Decodes the two payload files at the same time, each by a reader of its own over the same
// bytes. The pak's reader checks every entry of the archive and decodes the pak; the dll's
// reader decodes (and CRC-checks) the dll and stops. In the shipped archive (non-solid, dll
// first) nothing is decoded twice; libarchive skips an untouched block without decoding it.
bool extractFrom(std::span<const std::uint8_t> bytes, PayloadData& data, bool releaseConsumed) {
    static_assert(kPayloadFileCount == 2);
    bool firstOk = false;
    std::exception_ptr firstError;
    std::thread first;
    try {
        first = std::thread([&] {
            try {
                firstOk = readArchive(bytes, data, 0, Scope::UpToWanted, releaseConsumed);
            } catch (...) {
                firstError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: one reader does it all.
        return readArchive(bytes, data, std::nullopt, Scope::WholeArchive, releaseConsumed);
    }
    bool secondOk = false;
    std::exception_ptr secondError;
    try {
        secondOk = readArchive(bytes, data, 1, Scope::WholeArchive, releaseConsumed);
    } catch (...) {
        secondError = std::current_exception();
    }
    first.join();
    if (firstError || secondError) {
        std::rethrow_exception(firstError ? firstError : secondError);
    }
    return firstOk && secondOk;
}

}  // namespace

bool extractPayload(std::span<const std::uint8_t> archive, PayloadData& data) {
    return extractFrom(archive, data, false);
}

bool extractPayload(PayloadData& data) {
    return extractFrom(embeddedPayloadArchive(), data, true);
}

}  // namespace translation
