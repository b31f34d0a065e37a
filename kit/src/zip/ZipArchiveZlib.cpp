// A zip reader of the kit's own, for builds without libzip: the central directory is read
// in place from the caller's bytes and each entry is inflated with zlib on request. It
// knows stored and deflated entries, zip64 sizes and offsets, and nothing encrypted.

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "ZipArchive.h"

namespace kit::detail {

namespace {

// Record signatures, compared with read32 at the start of each record in the bytes.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
// Fixed lengths of the records, not counting the variable name, extra field and comment that
// follow them.
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kEndOfDirectoryBytes = 22;
constexpr std::size_t kZip64EndOfDirectoryBytes = 56;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::uint16_t kZip64ExtraField = 0x0001;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
// Bit 0 of the general purpose flags marks an encrypted entry, which read() refuses.
constexpr std::uint16_t kFlagEncrypted = 0x0001;

// Little-endian reads at an offset already checked to lie inside the bytes.
std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Reads two bytes, low byte first: bytes 0x34 0x12 give 0x1234. The caller must ensure that at
    // + 1 lies inside the bytes.
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Two 16-bit halves joined, the low half at the lower offset; read64 builds on this the same way.
std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read16(bytes, at)) |
           (static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16);
}

std::uint64_t read64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint64_t>(read32(bytes, at)) |
           (static_cast<std::uint64_t>(read32(bytes, at + 4)) << 32);
}

// Whether [offset, offset + length) lies inside `size` bytes, without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Compares the length with the room left instead of adding offset + length, so a huge length
    // cannot wrap. For offset 10, length 2^64 - 5 and size 100: 10 <= 100, but the length exceeds
    // 90, so it does not fit.
    return offset <= size && length <= size - offset;
}

// One central directory entry. Its sizes and offset are already widened by the zip64 extra field.
// The time, date and version are only compared with the local header.
struct Entry {
    std::string name;
    std::uint16_t versionNeeded = 0;
    std::uint16_t modified[2] = {0, 0};  // time, date
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeader = 0;
};

// Holds a view of the caller's bytes, not a copy, so those bytes must outlive the archive. Each
// entry was checked against its local header when the archive was opened.
class ZlibArchive final : public ZipArchive {
public:
    ZlibArchive(std::span<const std::uint8_t> bytes, std::vector<Entry> entries)
        : bytes_(bytes), entries_(std::move(entries)) {}

    std::vector<std::string> names() const override {
        std::vector<std::string> out;
        out.reserve(entries_.size());
        for (const Entry& entry : entries_) {
            out.push_back(entry.name);
        }
        return out;
    }

    std::optional<std::string> read(std::uint64_t index, std::size_t maxBytes) const override {
        if (index >= entries_.size()) {
            return std::nullopt;
        }
        const Entry& entry = entries_[index];
        if (entry.size > maxBytes || (entry.flags & kFlagEncrypted) != 0) {
            return std::nullopt;
        }
        // The data follows the local header, whose name and extra field may differ in
        // length from the central directory's.
        const std::uint64_t total = bytes_.size();
        if (!fits(entry.localHeader, kLocalHeaderBytes, total) ||
            read32(bytes_, entry.localHeader) != kLocalHeader) {
            return std::nullopt;
        }
        // The data offset uses the local header's own name length (offset 26) and extra length
        // (offset 28). For a local header at 0 with a 9-byte name and no extra field, the data
        // starts at 39.
        const std::size_t header = static_cast<std::size_t>(entry.localHeader);
        const std::uint64_t dataStart = entry.localHeader + kLocalHeaderBytes +
                                        read16(bytes_, header + 26) + read16(bytes_, header + 28);
        if (!fits(dataStart, entry.compressedSize, total)) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> data = bytes_.subspan(
            static_cast<std::size_t>(dataStart), static_cast<std::size_t>(entry.compressedSize));
        // entry.size has been bounded by maxBytes above, so this allocation is bounded too.
        std::string out(static_cast<std::size_t>(entry.size), '\0');
        if (entry.method == kMethodStored) {
            // Stored data is copied as it is, so both sizes must agree for the copy to fill the
            // output exactly.
            if (entry.compressedSize != entry.size) {
                return std::nullopt;
            }
            std::copy(data.begin(), data.end(), out.begin());
        } else if (entry.method == kMethodDeflated) {
            if (!inflateRaw(data, out)) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        // The checksum covers the whole output, so damaged stored data is caught as well as
        // damaged deflated data.
        const auto crc = static_cast<std::uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), out.size()));
        if (crc != entry.crc) {
            return std::nullopt;
        }
        return out;
    }

private:
    // Inflates `data` into exactly out.size() bytes; more or fewer, or a damaged stream,
    // is a failure.
    static bool inflateRaw(std::span<const std::uint8_t> data, std::string& out) {
        z_stream stream{};
        // A negative window size selects raw deflate with no zlib header or trailer, which is how
        // zip stores deflated data.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return false;
        }
        stream.next_in = const_cast<Bytef*>(data.data());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        std::size_t inLeft = data.size();
        std::size_t outLeft = out.size();
        // One spare byte of room would show a stream longer than the stored size.
        unsigned char spare = 0;
        bool usingSpare = false;
        int status = Z_OK;
        // avail_in and avail_out are uInt, so spans larger than that are handed over in chunks.
        // inLeft and outLeft count the bytes not yet handed to zlib.
        constexpr std::size_t kChunk = std::numeric_limits<uInt>::max();
        while (status == Z_OK) {
            if (stream.avail_in == 0 && inLeft > 0) {
                stream.avail_in = static_cast<uInt>(std::min(inLeft, kChunk));
                inLeft -= stream.avail_in;
            }
            // Once the output is full, any remaining output room is given first. Then one spare
            // byte is offered. If zlib fills that byte and still wants room, the stream is longer
            // than the stored size, and the loop stops with status Z_OK, which counts as failure.
            if (stream.avail_out == 0) {
                if (outLeft > 0) {
                    stream.avail_out = static_cast<uInt>(std::min(outLeft, kChunk));
                    outLeft -= stream.avail_out;
                } else if (!usingSpare) {
                    stream.next_out = &spare;
                    stream.avail_out = 1;
                    usingSpare = true;
                } else {
                    break;
                }
            }
            status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR with no input left means no progress is possible. Without this break,
            // the loop would call inflate for ever.
            if (status == Z_BUF_ERROR && stream.avail_in == 0 && inLeft == 0) {
                break;  // the data ends before the stream does
            }
        }
        // With a stored size of 4 and a stream of 5 bytes, the fifth byte lands in the spare,
        // total_out is 5, and the entry is refused.
        const bool whole = status == Z_STREAM_END && stream.total_out == out.size();
        inflateEnd(&stream);
        return whole;
    }

    std::span<const std::uint8_t> bytes_;
    std::vector<Entry> entries_;
};

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    // This is the EOCD record's offset, or the zip64 record's offset when one is used. The
    // directory must end exactly there.
    std::uint64_t end = 0;  // where the directory must end: the next record
};

// Finds the end of central directory record: the last one whose comment ends the bytes.
std::optional<std::size_t> findEndOfDirectory(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kEndOfDirectoryBytes) {
        return std::nullopt;
    }
    // The comment length is 16 bits, so the record starts at most 0xFFFF bytes before the last
    // possible start. The search runs backwards over that range. For 100 bytes with no comment,
    // last is 78 and 78 + 22 + 0 = 100.
    const std::size_t last = bytes.size() - kEndOfDirectoryBytes;
    const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    for (std::size_t at = last + 1; at-- > first;) {
        if (read32(bytes, at) == kEndOfDirectory &&
            at + kEndOfDirectoryBytes + read16(bytes, at + 20) == bytes.size()) {
            return at;
        }
    }
    return std::nullopt;
}

std::optional<Directory> readDirectoryLocation(std::span<const std::uint8_t> bytes,
                                               std::size_t eocd, std::string& why) {
    // Offsets 4 and 6 hold this disk's number and the number of the disk where the directory
    // starts. Both must be 0.
    if (read16(bytes, eocd + 4) != 0 || read16(bytes, eocd + 6) != 0) {
        why = "archives split over several disks are not supported";
        return std::nullopt;
    }
    Directory directory;
    directory.entries = read16(bytes, eocd + 10);
    directory.size = read32(bytes, eocd + 12);
    directory.offset = read32(bytes, eocd + 16);
    directory.end = eocd;
    // Offset 8 counts the entries on this disk, and offset 10 counts all entries. On a single disk
    // the two must agree.
    if (read16(bytes, eocd + 8) != directory.entries) {
        why = "the directory's entry counts disagree";
        return std::nullopt;
    }
    // Any field at its maximum value sends the reader to the zip64 record. That record is reached
    // through the locator, which sits just before the EOCD and holds the record's offset at +8.
    const bool zip64 = directory.entries == 0xFFFF || directory.size == 0xFFFFFFFF ||
                       directory.offset == 0xFFFFFFFF;
    if (zip64 && eocd >= kZip64LocatorBytes &&
        read32(bytes, eocd - kZip64LocatorBytes) == kZip64Locator) {
        const std::size_t locator = eocd - kZip64LocatorBytes;
        const std::uint64_t record = read64(bytes, locator + 8);
        // The zip64 record must lie wholly before the locator, which keeps every read64 below
        // inside the bytes.
        if (!fits(record, kZip64EndOfDirectoryBytes, locator) ||
            read32(bytes, static_cast<std::size_t>(record)) != kZip64EndOfDirectory) {
            why = "the zip64 end of central directory record is missing";
            return std::nullopt;
        }
        const auto at = static_cast<std::size_t>(record);
        directory.entries = read64(bytes, at + 32);
        directory.size = read64(bytes, at + 40);
        directory.offset = read64(bytes, at + 48);
        directory.end = record;
        if (read64(bytes, at + 24) != directory.entries) {
            why = "the directory's entry counts disagree";
            return std::nullopt;
        }
    }
    // The directory must end exactly where the next record begins. Offset 1000 and size 200 pass
    // only when the end is 1200.
    if (!fits(directory.offset, directory.size, directory.end) ||
        directory.offset + directory.size != directory.end) {
        why = "the central directory does not lie where the archive says";
        return std::nullopt;
    }
    return directory;
}

// Replaces sizes and offset stored as 0xFFFFFFFF by those of the zip64 extra field.
bool applyZip64Extra(std::span<const std::uint8_t> extra, Entry& entry) {
    const bool needSize = entry.size == 0xFFFFFFFF;
    const bool needCompressed = entry.compressedSize == 0xFFFFFFFF;
    const bool needOffset = entry.localHeader == 0xFFFFFFFF;
    if (!needSize && !needCompressed && !needOffset) {
        return true;
    }
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = read16(extra, at);
        const std::uint16_t length = read16(extra, at + 2);
        if (at + 4 + length > extra.size()) {
            return false;
        }
        if (id == kZip64ExtraField) {
            std::span<const std::uint8_t> field = extra.subspan(at + 4, length);
            std::size_t next = 0;
            auto take = [&](std::uint64_t& value) {
                if (next + 8 > field.size()) {
                    return false;
                }
                value = read64(field, next);
                next += 8;
                return true;
            };
            return (!needSize || take(entry.size)) &&
                   (!needCompressed || take(entry.compressedSize)) &&
                   (!needOffset || take(entry.localHeader));
        }
        at += 4 + length;
    }
    return false;
}

// An archive is consistent when each entry's local header repeats what the central
// directory says of it: version, method, time, name and, unless a data descriptor follows
// the data, checksum and sizes.
bool matchesLocalHeader(std::span<const std::uint8_t> bytes, const Entry& entry) {
    // The caller has checked that the 30-byte header lies in the bytes, so the fixed reads are in
    // bounds. The name is compared only after fits() confirms its range.
    const auto at = static_cast<std::size_t>(entry.localHeader);
    if (read32(bytes, at) != kLocalHeader || read16(bytes, at + 4) != entry.versionNeeded ||
        read16(bytes, at + 8) != entry.method || read16(bytes, at + 10) != entry.modified[0] ||
        read16(bytes, at + 12) != entry.modified[1]) {
        return false;
    }
    const std::size_t nameLength = read16(bytes, at + 26);
    if (nameLength != entry.name.size() ||
        !fits(at + kLocalHeaderBytes, nameLength, bytes.size()) ||
        !std::equal(entry.name.begin(), entry.name.end(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + kLocalHeaderBytes))) {
        return false;
    }
    constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
    // With a data descriptor, the checksum and sizes follow the data, and the local header need
    // not hold them.
    if ((entry.flags & kFlagDataDescriptor) != 0) {
        return true;
    }
    const std::uint32_t compressedSize = read32(bytes, at + 18);
    const std::uint32_t size = read32(bytes, at + 22);
    // A local size of 0xFFFFFFFF defers to the local zip64 field, which is not read, so it is
    // accepted as it stands.
    return read32(bytes, at + 14) == entry.crc &&
           (compressedSize == 0xFFFFFFFF || compressedSize == entry.compressedSize) &&
           (size == 0xFFFFFFFF || size == entry.size);
}

}  // namespace

std::unique_ptr<ZipArchive> openZipArchive(std::span<const std::uint8_t> bytes, std::string& why) {
    const std::optional<std::size_t> eocd = findEndOfDirectory(bytes);
    if (!eocd) {
        why = "no end of central directory record";
        return nullptr;
    }
    const std::optional<Directory> directory = readDirectoryLocation(bytes, *eocd, why);
    if (!directory) {
        return nullptr;
    }
    // Every entry takes at least a fixed header, so a count the directory cannot hold
    // is refused before anything is reserved for it.
    if (directory->entries > directory->size / kCentralHeaderBytes) {
        why = "the central directory holds fewer entries than it claims";
        return nullptr;
    }
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(directory->entries));
    std::uint64_t at = directory->offset;
    for (std::uint64_t i = 0; i < directory->entries; ++i) {
        if (!fits(at, kCentralHeaderBytes, directory->end) ||
            read32(bytes, static_cast<std::size_t>(at)) != kCentralHeader) {
            why = "entry " + std::to_string(i) + " of the central directory is damaged";
            return nullptr;
        }
        const auto header = static_cast<std::size_t>(at);
        const std::size_t nameLength = read16(bytes, header + 28);
        const std::size_t extraLength = read16(bytes, header + 30);
        const std::size_t commentLength = read16(bytes, header + 32);
        const std::uint64_t length = kCentralHeaderBytes + nameLength + extraLength + commentLength;
        // Offset 34 is the number of the disk where the entry starts. It must be 0, since only
        // single-disk archives are read.
        if (!fits(at, length, directory->end) || read16(bytes, header + 34) != 0) {
            why = "entry " + std::to_string(i) + " of the central directory is damaged";
            return nullptr;
        }
        Entry entry;
        entry.versionNeeded = read16(bytes, header + 6);
        entry.flags = read16(bytes, header + 8);
        entry.modified[0] = read16(bytes, header + 12);
        entry.modified[1] = read16(bytes, header + 14);
        entry.method = read16(bytes, header + 10);
        entry.crc = read32(bytes, header + 16);
        entry.compressedSize = read32(bytes, header + 20);
        entry.size = read32(bytes, header + 24);
        entry.localHeader = read32(bytes, header + 42);
        const auto name = bytes.subspan(header + kCentralHeaderBytes, nameLength);
        entry.name.assign(name.begin(), name.end());
        // The local header must end before the directory starts. This keeps the reads in
        // matchesLocalHeader and read() inside the bytes.
        if (!applyZip64Extra(bytes.subspan(header + kCentralHeaderBytes + nameLength, extraLength),
                             entry) ||
            !fits(entry.localHeader, kLocalHeaderBytes, directory->offset)) {
            why = "entry " + std::to_string(i) + " of the central directory is damaged";
            return nullptr;
        }
        if (!matchesLocalHeader(bytes, entry)) {
            why = "the local header of \"" + entry.name + "\" disagrees with the central directory";
            return nullptr;
        }
        entries.push_back(std::move(entry));
        at += length;
    }
    // The entries must fill the directory exactly, with no bytes left after the last one.
    if (at != directory->offset + directory->size) {
        why = "the central directory's size does not match its entries";
        return nullptr;
    }
    return std::make_unique<ZlibArchive>(bytes, std::move(entries));
}

}  // namespace kit::detail
