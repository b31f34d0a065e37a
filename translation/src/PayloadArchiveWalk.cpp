#include "PayloadArchiveWalk.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "PayloadMemorySource.h"

namespace translation {
namespace {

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

// libarchive's own words for the last error, when it has any.
std::string libarchiveSays(archive* a) {
    const char* text = archive_error_string(a);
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
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader || archive_read_support_format_7zip(reader.get()) != ARCHIVE_OK) {
        return refuse("the 7z reader could not be set up");
    }
    MemorySource source{bytes, 0, releaseConsumed};
    if (archive_read_set_callback_data(reader.get(), &source) != ARCHIVE_OK ||
        archive_read_set_read_callback(reader.get(), readSlice) != ARCHIVE_OK ||
        archive_read_set_seek_callback(reader.get(), seekTo) != ARCHIVE_OK ||
        archive_read_set_skip_callback(reader.get(), skipAhead) != ARCHIVE_OK ||
        archive_read_open1(reader.get()) != ARCHIVE_OK) {
        return refuse("not a 7z archive that opens" + libarchiveSays(reader.get()));
    }

    PayloadEntryRules rules;
    FileSet decoded{};
    std::string broken;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return refuse("an entry's header cannot be read" + libarchiveSays(reader.get()));
        }
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            continue;
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (type != AE_IFREG || name == nullptr) {
            return refuse(std::string(kNotARegularFile));
        }
        // The size comes from the archive's header; nothing is decoded before this check.
        if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) {
            return refuse(std::string("its header gives no size for ") + name);
        }
        const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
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
        if (!readEntryData(reader.get(), out)) {
            return refuse(std::string("a payload file does not decode whole, or fails its CRC: ") +
                          name + libarchiveSays(reader.get()));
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
