#include "SevenZipIndex.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Crc32.h"
#include "Lzma2Blocks.h"
#include "LzmaDecoder.h"
#include "platform/TextCodec.h"

namespace translation::sevenzip {
namespace {

// Property ids of the 7z header.
enum : std::uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
    kDummy = 0x19,
};

constexpr std::array<std::uint8_t, 6> kSignature{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kSignatureHeaderSize = 32;

// Plausibility limits: far above anything a payload archive holds, low enough that a
// hostile header cannot make this reader allocate much.
constexpr std::uint64_t kMaxHeaderSize = 16u << 20;
constexpr std::uint32_t kMaxHeaderDictionary = 64u << 20;
constexpr std::uint64_t kMaxCoders = 4;
constexpr std::uint64_t kMaxCoderStreams = 4;
constexpr std::uint64_t kMaxStreams = 1u << 20;

const std::array<std::uint8_t, 1> kLzma2Id{0x21};
const std::array<std::uint8_t, 1> kCopyId{0x00};
const std::array<std::uint8_t, 3> kLzmaId{0x03, 0x01, 0x01};
const std::array<std::uint8_t, 4> kX86Id{0x03, 0x03, 0x01, 0x03};

// Windows' directory attribute, and the file type bits of a POSIX mode kept in the high
// 16 bits of the attributes.
constexpr std::uint32_t kWindowsDirectory = 0x10;
constexpr std::uint32_t kModeTypeMask = 0xF000;
constexpr std::uint32_t kModeDirectory = 0x4000;
constexpr std::uint32_t kModeRegular = 0x8000;

constexpr const char* kDamaged = "its 7z header is damaged or not one this reader accepts";

// Thrown inside this file only; readArchiveIndex turns it into nullopt and the reason.
struct Malformed {
    const char* why;
};

std::uint32_t loadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t loadLe64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(loadLe32(p)) | static_cast<std::uint64_t>(loadLe32(p + 4))
                                                         << 32;
}

void require(bool condition, const char* why = kDamaged) {
    if (!condition) {
        throw Malformed{why};
    }
}

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - position_; }

    std::uint8_t byte() {
        require(left() >= 1);
        return bytes_[position_++];
    }

    std::span<const std::uint8_t> take(std::uint64_t count) {
        require(count <= left());
        const auto part = bytes_.subspan(position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
        return part;
    }

    std::uint32_t uint32() { return loadLe32(take(4).data()); }

    // The header's variable-length number: the leading one bits of the first byte say
    // how many little-endian bytes follow; the first byte's remaining bits are the top.
    std::uint64_t number() {
        const std::uint8_t first = byte();
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const std::uint64_t high = first & (mask - 1);
                return value | (high << (8 * i));
            }
            value |= static_cast<std::uint64_t>(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }

    // A count of items that each take at least one byte of what is left.
    std::size_t count(std::uint64_t limit = kMaxStreams) {
        const std::uint64_t value = number();
        require(value <= limit && value <= left());
        return static_cast<std::size_t>(value);
    }

    std::vector<bool> bits(std::size_t count) {
        std::vector<bool> result(count);
        std::uint8_t current = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 8 == 0) {
                current = byte();
            }
            result[i] = (current & (0x80 >> (i % 8))) != 0;
        }
        return result;
    }

    // Which of `count` items are defined: "all defined" or a bit vector.
    std::vector<bool> definedBits(std::size_t count) {
        const std::uint8_t allDefined = byte();
        require(allDefined <= 1);
        return allDefined != 0 ? std::vector<bool>(count, true) : bits(count);
    }

    // A list of optional CRCs: the defined bits, then the defined values.
    std::vector<std::optional<std::uint32_t>> digests(std::size_t count) {
        const auto defined = definedBits(count);
        std::vector<std::optional<std::uint32_t>> result(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (defined[i]) {
                result[i] = uint32();
            }
        }
        return result;
    }

    void expect(std::uint8_t id) { require(number() == id); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

struct Coder {
    std::vector<std::uint8_t> id;
    std::vector<std::uint8_t> properties;
    bool simple = true;  // one in stream, one out stream
    std::size_t inStreams = 1;
    std::size_t outStreams = 1;
};

struct Folder {
    std::vector<Coder> coders;
    std::vector<std::pair<std::size_t, std::size_t>> bindPairs;  // (in index, out index)
    std::vector<std::size_t> packedInStreams;  // in indices fed from packed streams
    std::vector<std::uint64_t> unpackSizes;    // one per out stream
    std::optional<std::uint32_t> crc;
    std::size_t firstPackStream = 0;
    std::size_t unpackStreams = 1;

    std::size_t outStreamCount() const {
        std::size_t n = 0;
        for (const auto& c : coders) {
            n += c.outStreams;
        }
        return n;
    }
    std::size_t inStreamCount() const {
        std::size_t n = 0;
        for (const auto& c : coders) {
            n += c.inStreams;
        }
        return n;
    }
    // The folder's result: the one out stream no bind pair consumes.
    std::uint64_t unpackSize() const {
        for (std::size_t out = unpackSizes.size(); out-- > 0;) {
            const bool bound = std::any_of(bindPairs.begin(), bindPairs.end(),
                                           [&](const auto& pair) { return pair.second == out; });
            if (!bound) {
                return unpackSizes[out];
            }
        }
        return 0;
    }
};

struct StreamsInfo {
    bool hasPackInfo = false;
    std::uint64_t packPosition = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<std::optional<std::uint32_t>> packCrcs;
    std::vector<Folder> folders;
    std::vector<std::uint64_t> streamSizes;                // every unpack stream, in order
    std::vector<std::optional<std::uint32_t>> streamCrcs;  // likewise

    // Where the packed streams end, from the end of the signature header.
    std::uint64_t packEnd() const {
        std::uint64_t end = packPosition;
        for (const auto size : packSizes) {
            require(size <= UINT64_MAX - end);
            end += size;
        }
        return end;
    }
};

Folder readFolder(Cursor& in) {
    Folder folder;
    const std::size_t coders = in.count(kMaxCoders);
    require(coders >= 1);
    for (std::size_t i = 0; i < coders; ++i) {
        const std::uint8_t flags = in.byte();
        require((flags & 0xC0) == 0);  // no alternative methods, no reserved bits
        Coder coder;
        const auto id = in.take(flags & 0x0F);
        coder.id.assign(id.begin(), id.end());
        if (flags & 0x10) {
            coder.simple = false;
            coder.inStreams = in.count(kMaxCoderStreams);
            coder.outStreams = in.count(kMaxCoderStreams);
        }
        if (flags & 0x20) {
            const auto properties = in.take(in.number());
            coder.properties.assign(properties.begin(), properties.end());
        }
        folder.coders.push_back(std::move(coder));
    }
    const std::size_t outs = folder.outStreamCount();
    const std::size_t ins = folder.inStreamCount();
    // Every out stream but the folder's result feeds an in stream; the in streams left
    // over read packed streams.
    require(outs >= 1 && ins >= outs);
    for (std::size_t i = 1; i < outs; ++i) {
        const std::uint64_t inIndex = in.number();
        const std::uint64_t outIndex = in.number();
        require(inIndex < ins && outIndex < outs);
        folder.bindPairs.emplace_back(inIndex, outIndex);
    }
    const std::size_t packed = ins + 1 - outs;
    if (packed == 1) {
        for (std::size_t i = 0; i < ins; ++i) {
            const bool bound = std::any_of(folder.bindPairs.begin(), folder.bindPairs.end(),
                                           [&](const auto& pair) { return pair.first == i; });
            if (!bound) {
                folder.packedInStreams.push_back(i);
                break;
            }
        }
        require(folder.packedInStreams.size() == 1);
    } else {
        for (std::size_t i = 0; i < packed; ++i) {
            const std::uint64_t inIndex = in.number();
            require(inIndex < ins);
            folder.packedInStreams.push_back(inIndex);
        }
    }
    return folder;
}

StreamsInfo readStreamsInfo(Cursor& in) {
    StreamsInfo info;
    std::uint64_t id = in.number();
    if (id == kPackInfo) {
        info.hasPackInfo = true;
        info.packPosition = in.number();
        info.packSizes.resize(in.count());
        info.packCrcs.resize(info.packSizes.size());
        id = in.number();
        if (id == kSize) {
            for (auto& size : info.packSizes) {
                size = in.number();
            }
            id = in.number();
        }
        if (id == kCrc) {
            info.packCrcs = in.digests(info.packSizes.size());
            id = in.number();
        }
        require(id == kEnd);
        id = in.number();
    }
    if (id == kUnpackInfo) {
        in.expect(kFolder);
        const std::size_t folders = in.count();
        require(in.byte() == 0, "its 7z header keeps data in additional streams");
        std::size_t packStream = 0;
        for (std::size_t i = 0; i < folders; ++i) {
            Folder folder = readFolder(in);
            folder.firstPackStream = packStream;
            packStream += folder.packedInStreams.size();
            info.folders.push_back(std::move(folder));
        }
        // Every packed stream belongs to exactly one folder.
        require(packStream == info.packSizes.size());
        in.expect(kCodersUnpackSize);
        for (auto& folder : info.folders) {
            folder.unpackSizes.resize(folder.outStreamCount());
            for (auto& size : folder.unpackSizes) {
                size = in.number();
            }
        }
        id = in.number();
        if (id == kCrc) {
            const auto crcs = in.digests(info.folders.size());
            for (std::size_t i = 0; i < crcs.size(); ++i) {
                info.folders[i].crc = crcs[i];
            }
            id = in.number();
        }
        require(id == kEnd);
        id = in.number();
    }
    require(info.folders.empty() == info.packSizes.empty());

    if (id == kSubStreamsInfo) {
        id = in.number();
        if (id == kNumUnpackStream) {
            std::size_t totalStreams = 0;
            for (auto& folder : info.folders) {
                folder.unpackStreams = static_cast<std::size_t>(in.number());
                require(folder.unpackStreams <= kMaxStreams - totalStreams);
                totalStreams += folder.unpackStreams;
            }
            id = in.number();
        }
        const bool sizesGiven = id == kSize;
        for (const auto& folder : info.folders) {
            if (folder.unpackStreams == 0) {
                continue;
            }
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i + 1 < folder.unpackStreams; ++i) {
                require(sizesGiven);
                const std::uint64_t size = in.number();
                require(size <= folder.unpackSize() - sum);
                sum += size;
                info.streamSizes.push_back(size);
            }
            info.streamSizes.push_back(folder.unpackSize() - sum);
        }
        if (sizesGiven) {
            id = in.number();
        }
        // CRCs listed here are those of the streams whose CRC is not the folder's.
        std::size_t unknown = 0;
        for (const auto& folder : info.folders) {
            if (!(folder.unpackStreams == 1 && folder.crc)) {
                unknown += folder.unpackStreams;
            }
        }
        std::vector<std::optional<std::uint32_t>> listed(unknown);
        if (id == kCrc) {
            listed = in.digests(unknown);
            id = in.number();
        }
        std::size_t next = 0;
        for (const auto& folder : info.folders) {
            if (folder.unpackStreams == 1 && folder.crc) {
                info.streamCrcs.push_back(folder.crc);
            } else {
                for (std::size_t i = 0; i < folder.unpackStreams; ++i) {
                    info.streamCrcs.push_back(listed[next++]);
                }
            }
        }
        require(id == kEnd);
        id = in.number();
    } else {
        for (const auto& folder : info.folders) {
            info.streamSizes.push_back(folder.unpackSize());
            info.streamCrcs.push_back(folder.crc);
        }
    }
    require(id == kEnd);
    return info;
}

// Where packed stream `index` lies in the archive.
std::span<const std::uint8_t> packedStream(std::span<const std::uint8_t> archive,
                                           const StreamsInfo& info, std::size_t index) {
    require(index < info.packSizes.size());
    std::uint64_t offset = kSignatureHeaderSize;
    require(info.packPosition <= archive.size() - offset);
    offset += info.packPosition;
    for (std::size_t i = 0; i <= index; ++i) {
        require(info.packSizes[i] <= archive.size() - offset);
        if (i < index) {
            offset += info.packSizes[i];
        }
    }
    const auto packed = archive.subspan(static_cast<std::size_t>(offset),
                                        static_cast<std::size_t>(info.packSizes[index]));
    if (info.packCrcs[index]) {
        require(crc32(packed) == *info.packCrcs[index], "a packed stream fails its CRC");
    }
    return packed;
}

bool idIs(const Coder& coder, std::span<const std::uint8_t> id) {
    return std::equal(coder.id.begin(), coder.id.end(), id.begin(), id.end());
}

// Decodes the packed header: one folder of one coder, LZMA (as 7-Zip packs it, or with an
// end marker), LZMA2 or stored. Its CRC, where the archive gives one, must match; some
// writers give none.
std::vector<std::uint8_t> decodeHeader(std::span<const std::uint8_t> archive,
                                       const StreamsInfo& info) {
    constexpr const char* kUnsupported =
        "its 7z header is packed with a method this reader does not decode";
    require(info.folders.size() == 1 && info.streamSizes.size() == 1);
    const Folder& folder = info.folders.front();
    require(folder.coders.size() == 1 && folder.coders.front().simple, kUnsupported);
    const Coder& coder = folder.coders.front();
    const std::uint64_t size = folder.unpackSize();
    require(size > 0 && size <= kMaxHeaderSize);
    const auto packed = packedStream(archive, info, folder.firstPackStream);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    // No header needs a dictionary beyond kMaxHeaderDictionary, and other decoders would
    // allocate what it declares.
    bool decoded = false;
    if (idIs(coder, kLzmaId)) {
        require(coder.properties.size() == 5 &&
                loadLe32(coder.properties.data() + 1) <= kMaxHeaderDictionary);
        decoded = lzma2::decodeLzma(packed, coder.properties, out);
    } else if (idIs(coder, kLzma2Id)) {
        require(coder.properties.size() == 1 && coder.properties[0] <= 40);
        const std::uint32_t dictionary = *lzma2::dictionarySize(coder.properties[0]);
        require(dictionary <= kMaxHeaderDictionary);
        decoded = lzma2::decodeStream(packed, out, dictionary);
    } else {
        require(idIs(coder, kCopyId) && coder.properties.empty(), kUnsupported);
        decoded = packed.size() == out.size();
        if (decoded) {
            std::copy(packed.begin(), packed.end(), out.begin());
        }
    }
    require(decoded && (!folder.crc || crc32(out) == *folder.crc),
            "its packed 7z header does not decode");
    return out;
}

// How a folder of the archive's data is coded, when this reader decodes it: LZMA2, LZMA
// or stored, alone or with the x86 filter after it.
StoredStream folderCoding(std::span<const std::uint8_t> archive, const StreamsInfo& info,
                          const Folder& folder) {
    constexpr const char* kUnsupported = "a block is coded with a method this reader refuses";
    require(folder.unpackStreams >= 1, "a block of the archive belongs to no file");
    require(folder.packedInStreams.size() == 1, kUnsupported);
    for (const auto& coder : folder.coders) {
        require(coder.simple, kUnsupported);
    }
    // With simple coders, stream indices are coder indices. The base coder reads the
    // packed stream; the x86 filter, when there, takes the base coder's output.
    StoredStream stored;
    std::size_t base = 0;
    if (folder.coders.size() == 2) {
        base = idIs(folder.coders[0], kX86Id) ? 1 : 0;
        const std::size_t x86 = 1 - base;
        require(idIs(folder.coders[x86], kX86Id) && folder.coders[x86].properties.empty(),
                kUnsupported);
        require(folder.bindPairs.size() == 1 && folder.bindPairs[0] == std::pair{x86, base} &&
                folder.unpackSizes[0] == folder.unpackSizes[1]);
        stored.x86Filter = true;
    } else {
        require(folder.coders.size() == 1, kUnsupported);
    }
    require(folder.packedInStreams[0] == base);
    const Coder& coder = folder.coders[base];
    stored.packed = packedStream(archive, info, folder.firstPackStream);
    stored.size = folder.unpackSize();
    if (idIs(coder, kLzma2Id)) {
        require(coder.properties.size() == 1 && coder.properties[0] <= 40);
        stored.dictionarySize = *lzma2::dictionarySize(coder.properties[0]);
    } else if (idIs(coder, kLzmaId)) {
        require(coder.properties.size() == stored.lzmaProperties.size());
        std::copy(coder.properties.begin(), coder.properties.end(), stored.lzmaProperties.begin());
        stored.dictionarySize = loadLe32(coder.properties.data() + 1);
        stored.method = Method::Lzma;
    } else {
        require(idIs(coder, kCopyId), kUnsupported);
        require(coder.properties.empty() && stored.packed.size() == stored.size);
        stored.method = Method::Copy;
    }
    if (folder.crc) {
        stored.crc = *folder.crc;
        stored.hasCrc = true;
    }
    return stored;
}

// Names: UTF-16LE, each ended by a zero unit, filling the property exactly.
std::vector<std::string> readNames(std::span<const std::uint8_t> bytes, std::size_t count) {
    std::vector<std::string> names;
    std::u16string current;
    std::size_t i = 0;
    for (; i + 1 < bytes.size() && names.size() < count; i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit != 0) {
            current += unit;
            continue;
        }
        auto name = platform::text::utf16ToUtf8(current);
        require(name.has_value(), "a name in the archive is not valid UTF-16");
        names.push_back(std::move(*name));
        current.clear();
    }
    require(names.size() == count && i == bytes.size());
    return names;
}

struct FilesInfo {
    std::vector<std::string> names;
    std::vector<bool> emptyStream;
    std::vector<bool> emptyFile;  // one per empty stream
    std::vector<std::optional<std::uint32_t>> attributes;
};

FilesInfo readFilesInfo(Cursor& in) {
    FilesInfo files;
    const std::size_t count = in.count();
    files.emptyStream.assign(count, false);
    files.attributes.resize(count);
    std::vector<std::uint64_t> seen;
    bool named = false;
    for (;;) {
        const std::uint64_t type = in.number();
        if (type == kEnd) {
            break;
        }
        // Each property once; padding may come before any of them.
        require(type == kDummy || std::find(seen.begin(), seen.end(), type) == seen.end());
        seen.push_back(type);
        Cursor property(in.take(in.number()));
        switch (type) {
            case kEmptyStream:
                files.emptyStream = property.bits(count);
                break;
            case kEmptyFile: {
                // Only after the empty streams it qualifies.
                require(std::find(seen.begin(), seen.end(), kEmptyStream) != seen.end());
                const auto empties = static_cast<std::size_t>(
                    std::count(files.emptyStream.begin(), files.emptyStream.end(), true));
                files.emptyFile = property.bits(empties);
                break;
            }
            case kName:
                require(property.byte() == 0, "its 7z header keeps names in additional streams");
                files.names = readNames(property.take(property.left()), count);
                named = true;
                break;
            case kCTime:
            case kATime:
            case kMTime:
            case kWinAttributes: {
                const auto defined = property.definedBits(count);
                require(property.byte() == 0, "its 7z header keeps data in additional streams");
                for (std::size_t i = 0; i < count; ++i) {
                    if (!defined[i]) {
                        continue;
                    }
                    if (type == kWinAttributes) {
                        files.attributes[i] = property.uint32();
                    } else {
                        property.take(8);
                    }
                }
                break;
            }
            case kDummy:
                property.take(property.left());
                break;
            default:
                // Anti items, start positions, comments and whatever comes later change
                // what the archive means; they are not taken.
                require(false, "its 7z header has file properties this reader refuses");
        }
        require(property.left() == 0);
    }
    require(named || count == 0);
    return files;
}

// The entry's kind, as the high 16 bits of the attributes (a POSIX mode) and the empty
// stream and file marks give it. A file with data that its attributes call a folder or
// anything else than a regular file is no regular file. A mode without file type bits
// (some writers store the permissions alone) says nothing about the kind.
EntryKind entryKind(bool hasData, bool emptyFile, std::optional<std::uint32_t> attributes) {
    const std::uint32_t mode = attributes ? *attributes >> 16 : 0;
    const std::uint32_t type = mode & kModeTypeMask;
    const bool regular = type == 0 || type == kModeRegular;
    if (hasData) {
        if (attributes && (*attributes & kWindowsDirectory) != 0) {
            return EntryKind::Other;
        }
        return regular ? EntryKind::RegularFile : EntryKind::Other;
    }
    if (!emptyFile || type == kModeDirectory) {
        return EntryKind::Directory;
    }
    return regular ? EntryKind::RegularFile : EntryKind::Other;
}

Index readHeader(std::span<const std::uint8_t> archive, Cursor& in, StreamsInfo& streams) {
    std::uint64_t id = in.number();
    bool archiveProperties = false;
    if (id == kArchiveProperties) {
        // Records about the archive as a whole (type, size, data), which say nothing about
        // its files; readers skip them.
        for (std::uint64_t type = in.number(); type != kEnd; type = in.number()) {
            in.take(in.number());
        }
        archiveProperties = true;
        id = in.number();
    }
    if (id == kMainStreamsInfo) {
        streams = readStreamsInfo(in);
        id = in.number();
    }
    FilesInfo files;
    if (id == kFilesInfo) {
        files = readFilesInfo(in);
        id = in.number();
    }
    require(id == kEnd && in.left() == 0);

    Index index;
    index.archiveProperties = archiveProperties;
    for (const auto& folder : streams.folders) {
        index.folders.push_back(folderCoding(archive, streams, folder));
    }
    index.entries.resize(files.names.size());
    std::size_t folderIndex = 0;
    std::size_t inFolder = 0;
    std::uint64_t offset = 0;
    std::size_t stream = 0;
    std::size_t empty = 0;
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        auto& entry = index.entries[i];
        entry.name = std::move(files.names[i]);
        if (files.emptyStream[i]) {
            const bool emptyFile = empty < files.emptyFile.size() && files.emptyFile[empty];
            ++empty;
            entry.kind = entryKind(false, emptyFile, files.attributes[i]);
            continue;
        }
        while (folderIndex < streams.folders.size() &&
               inFolder >= streams.folders[folderIndex].unpackStreams) {
            ++folderIndex;
            inFolder = 0;
            offset = 0;
        }
        require(folderIndex < streams.folders.size() && stream < streams.streamSizes.size(),
                "its 7z header lists more files with data than streams");
        require(streams.streamCrcs[stream].has_value(), "a file in the archive has no CRC");
        entry.kind = entryKind(true, false, files.attributes[i]);
        entry.hasData = true;
        entry.size = streams.streamSizes[stream];
        entry.crc = *streams.streamCrcs[stream];
        entry.folder = folderIndex;
        entry.offset = offset;
        const auto& coding = index.folders[folderIndex];
        if (streams.folders[folderIndex].unpackStreams == 1 && coding.method == Method::Lzma2) {
            entry.stream = coding;
            entry.stream->crc = entry.crc;
            entry.stream->hasCrc = true;
        }
        offset += entry.size;
        ++inFolder;
        ++stream;
    }
    require(stream == streams.streamSizes.size(), "the archive holds data that no file owns");
    return index;
}

}  // namespace

std::optional<Index> readArchiveIndex(std::span<const std::uint8_t> archive, std::string* why) {
    try {
        require(archive.size() >= kSignatureHeaderSize &&
                    std::equal(kSignature.begin(), kSignature.end(), archive.begin()) &&
                    archive[6] == 0,
                "not a 7z archive");
        require(crc32(archive.subspan(12, 20)) == loadLe32(archive.data() + 8));
        const std::uint64_t offset = loadLe64(archive.data() + 12);
        const std::uint64_t size = loadLe64(archive.data() + 20);
        const std::size_t room = archive.size() - kSignatureHeaderSize;
        // The header comes last: nothing may follow it.
        require(offset <= room && size == room - offset && size <= kMaxHeaderSize && size > 0,
                "the archive is cut short, or bytes follow its 7z header");
        auto header = archive.subspan(kSignatureHeaderSize + static_cast<std::size_t>(offset),
                                      static_cast<std::size_t>(size));
        require(crc32(header) == loadLe32(archive.data() + 28));

        std::vector<std::uint8_t> decoded;
        Cursor in(header);
        std::uint64_t id = in.number();
        std::uint64_t dataEnd = offset;  // where the files' packed streams must end
        if (id == kEncodedHeader) {
            const StreamsInfo packedHeader = readStreamsInfo(in);
            require(in.left() == 0 && packedHeader.packEnd() == offset);
            decoded = decodeHeader(archive, packedHeader);
            dataEnd = packedHeader.packPosition;
            in = Cursor(decoded);
            id = in.number();
        }
        require(id == kHeader);
        StreamsInfo streams;
        auto index = readHeader(archive, in, streams);
        // The files' packed streams start right after the signature header and end where
        // the header (or its packed form) starts, with no gap.
        require(streams.packPosition == 0 && streams.packEnd() == dataEnd,
                "the archive has bytes outside its packed streams");
        return index;
    } catch (const Malformed& malformed) {
        if (why != nullptr) {
            *why = malformed.why;
        }
        return std::nullopt;
    }
}

std::optional<std::vector<IndexEntry>> readIndex(std::span<const std::uint8_t> archive) {
    auto index = readArchiveIndex(archive);
    if (!index) {
        return std::nullopt;
    }
    return std::move(index->entries);
}

}  // namespace translation::sevenzip
