#include "PayloadArchiveWalk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "LibArchive.h"
#include "PayloadMemorySource.h"

namespace translation {
namespace {

struct ArchiveCloser {
    const LibArchive* api;
    void operator()(archive* a) const { api->readFree(a); }
};

// Reads the current entry's data into `out`, which already has the entry's declared size.
bool readEntryData(const LibArchive& api, archive* a, std::vector<std::uint8_t>& out) {
    std::size_t written = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = api.readDataBlock(a, &block, &size, &offset);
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

// libarchive's own words for the last error, when it has any.
std::string libarchiveSays(const LibArchive& api, archive* a) {
    const char* text = api.errorString(a);
    return text != nullptr && *text != '\0' ? std::string(" (") + text + ")" : std::string();
}

}  // namespace

bool readArchive(std::span<const std::uint8_t> bytes, PayloadData& data, FileSet decode,
                 Scope scope, bool releaseConsumed, FileSizes* sizes, std::string* why) {
    const auto refuse = [why](std::string reason) {
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return false;
    };
    if (bytes.empty()) {
        return refuse("the archive is empty");
    }
    const LibArchive* const loaded = libArchive();
    if (loaded == nullptr) {
        return refuse("the 7z reader could not be set up (libarchive is missing)");
    }
    const LibArchive& api = *loaded;
    std::unique_ptr<archive, ArchiveCloser> reader(api.readNew(), ArchiveCloser{&api});
    if (!reader || api.readSupportFormat7zip(reader.get()) != ARCHIVE_OK) {
        return refuse("the 7z reader could not be set up");
    }
    MemorySource source{bytes, 0, releaseConsumed};
    if (api.readSetCallbackData(reader.get(), &source) != ARCHIVE_OK ||
        api.readSetReadCallback(reader.get(), readSlice) != ARCHIVE_OK ||
        api.readSetSeekCallback(reader.get(), seekTo) != ARCHIVE_OK ||
        api.readSetSkipCallback(reader.get(), skipAhead) != ARCHIVE_OK ||
        api.readOpen1(reader.get()) != ARCHIVE_OK) {
        return refuse("not a 7z archive that opens" + libarchiveSays(api, reader.get()));
    }

    PayloadEntryRules rules;
    FileSet decoded{};
    std::string broken;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = api.readNextHeader(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return refuse("an entry's header cannot be read" + libarchiveSays(api, reader.get()));
        }
        const auto type = api.entryFiletype(entry);
        if (type == AE_IFDIR) {
            continue;
        }
        const char* name = api.entryPathnameUtf8(entry);
        if (type != AE_IFREG || name == nullptr) {
            return refuse(std::string(kNotARegularFile));
        }
        // The size comes from the archive's header; nothing is decoded before this check.
        if (!api.entrySizeIsSet(entry) || api.entrySize(entry) < 0) {
            return refuse(std::string("its header gives no size for ") + name);
        }
        const auto size = static_cast<std::uint64_t>(api.entrySize(entry));
        const auto admitted = rules.admitFile(name, size, broken);
        if (!admitted) {
            return refuse(broken);
        }
        const std::size_t index = *admitted;
        if (sizes) {
            (*sizes)[index] = size;
        }
        if (!decode[index]) {
            continue;  // decoded elsewhere; the next header skips its data
        }
        auto& out = data[index];
        out.clear();
        out.shrink_to_fit();
        out.resize(static_cast<std::size_t>(size));
        if (!readEntryData(api, reader.get(), out)) {
            return refuse(std::string("a payload file does not decode whole, or fails its CRC: ") +
                          name + libarchiveSays(api, reader.get()));
        }
        decoded[index] = true;
        if (scope == Scope::UpToWanted && decoded == decode) {
            // Moving on would make libarchive decode the following block just to skip it.
            return true;
        }
    }
    if (!rules.complete(broken)) {
        return refuse(broken);
    }
    return true;
}

}  // namespace translation
