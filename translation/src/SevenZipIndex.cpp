#include "SevenZipIndex.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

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
    kEncodedHeader = 0x17,
};

constexpr std::array<std::uint8_t, 6> kSignature{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kSignatureHeaderSize = 32;

// Plausibility limits: far above anything a payload archive holds, low enough that a
// hostile header cannot make this reader allocate much.
constexpr std::uint64_t kMaxHeaderSize = 16u << 20;
constexpr std::uint64_t kMaxCoders = 4;
constexpr std::uint64_t kMaxCoderStreams = 4;
constexpr std::uint64_t kMaxStreams = 1u << 20;

const std::array<std::uint8_t, 1> kLzma2Id{0x21};
const std::array<std::uint8_t, 3> kLzmaId{0x03, 0x01, 0x01};
const std::array<std::uint8_t, 4> kX86Id{0x03, 0x03, 0x01, 0x03};

struct Malformed {};  // thrown inside this file only; readIndex turns it into nullopt

std::uint32_t loadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t loadLe64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(loadLe32(p)) | static_cast<std::uint64_t>(loadLe32(p + 4))
                                                         << 32;
}

void require(bool condition) {
    if (!condition) {
        throw Malformed{};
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

    // A list of optional CRCs: "all defined" or a bit vector, then the defined values.
    std::vector<std::optional<std::uint32_t>> digests(std::size_t count) {
        const bool allDefined = byte() != 0;
        const auto defined = allDefined ? std::vector<bool>(count, true) : bits(count);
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
    std::uint64_t packPosition = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<Folder> folders;
    std::vector<std::uint64_t> streamSizes;                // every unpack stream, in order
    std::vector<std::optional<std::uint32_t>> streamCrcs;  // likewise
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
        info.packPosition = in.number();
        info.packSizes.resize(in.count());
        id = in.number();
        if (id == kSize) {
            for (auto& size : info.packSizes) {
                size = in.number();
            }
            id = in.number();
        }
        if (id == kCrc) {
            in.digests(info.packSizes.size());
            id = in.number();
        }
        require(id == kEnd);
        id = in.number();
    }
    if (id == kUnpackInfo) {
        in.expect(kFolder);
        const std::size_t folders = in.count();
        require(in.byte() == 0);  // folders inline, not in an additional stream
        std::size_t packStream = 0;
        for (std::size_t i = 0; i < folders; ++i) {
            Folder folder = readFolder(in);
            folder.firstPackStream = packStream;
            packStream += folder.packedInStreams.size();
            info.folders.push_back(std::move(folder));
        }
        require(packStream <= info.packSizes.size());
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

    std::size_t totalStreams = info.folders.size();
    if (id == kSubStreamsInfo) {
        id = in.number();
        if (id == kNumUnpackStream) {
            totalStreams = 0;
            for (auto& folder : info.folders) {
                folder.unpackStreams = static_cast<std::size_t>(in.count());
                totalStreams += folder.unpackStreams;
                require(totalStreams <= kMaxStreams);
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

// Where a folder's packed stream `index` lies in the archive.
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
    return archive.subspan(static_cast<std::size_t>(offset),
                           static_cast<std::size_t>(info.packSizes[index]));
}

bool idIs(const Coder& coder, std::span<const std::uint8_t> id) {
    return std::equal(coder.id.begin(), coder.id.end(), id.begin(), id.end());
}

// Decodes the packed header: one folder, one LZMA coder.
std::vector<std::uint8_t> decodeHeader(std::span<const std::uint8_t> archive,
                                       const StreamsInfo& info) {
    require(info.folders.size() == 1);
    const Folder& folder = info.folders.front();
    require(folder.coders.size() == 1 && folder.packedInStreams.size() == 1);
    const Coder& coder = folder.coders.front();
    require(idIs(coder, kLzmaId) && coder.properties.size() == 5);
    const std::uint64_t size = folder.unpackSize();
    require(size > 0 && size <= kMaxHeaderSize);
    const auto packed = packedStream(archive, info, folder.firstPackStream);

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    require(lzma_properties_decode(&filters[0], nullptr, coder.properties.data(),
                                   coder.properties.size()) == LZMA_OK);
    // liblzma allocated the options; own them before anything else can throw.
    std::unique_ptr<void, void (*)(void*)> ownOptions(filters[0].options, std::free);
    require(static_cast<const lzma_options_lzma*>(filters[0].options)->dict_size <= (64u << 20));

    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    lzma_stream stream = LZMA_STREAM_INIT;
    require(lzma_raw_decoder(&stream, filters) == LZMA_OK);
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> ownStream(&stream, lzma_end);
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK && stream.avail_out != 0) {
        status = lzma_code(&stream, LZMA_FINISH);
    }
    require(stream.avail_out == 0 && (status == LZMA_OK || status == LZMA_STREAM_END));
    if (folder.crc) {
        require(lzma_crc32(out.data(), out.size(), 0) == *folder.crc);
    }
    return out;
}

// Names: UTF-16LE, each ended by a zero unit. A name that is not valid UTF-16 gives no
// index (libarchive then judges the archive alone).
std::vector<std::string> readNames(std::span<const std::uint8_t> bytes, std::size_t count) {
    std::vector<std::string> names;
    std::u16string current;
    for (std::size_t i = 0; i + 1 < bytes.size() && names.size() < count; i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit != 0) {
            current += unit;
            continue;
        }
        auto name = platform::text::utf16ToUtf8(current);
        require(name.has_value());
        names.push_back(std::move(*name));
        current.clear();
    }
    require(names.size() == count);
    return names;
}

struct FilesInfo {
    std::vector<std::string> names;
    std::vector<bool> emptyStream;
};

FilesInfo readFilesInfo(Cursor& in) {
    FilesInfo files;
    const std::size_t count = in.count();
    files.emptyStream.assign(count, false);
    bool named = false;
    for (;;) {
        const std::uint64_t type = in.number();
        if (type == kEnd) {
            break;
        }
        Cursor property(in.take(in.number()));
        if (type == kEmptyStream) {
            files.emptyStream = property.bits(count);
        } else if (type == kName) {
            require(property.byte() == 0);  // names inline
            files.names = readNames(property.take(property.left()), count);
            named = true;
        } else if (type == kEmptyFile || type >= 0x10) {
            // Empty-file and anti flags, times, attributes, padding: not needed here.
            // Anti items would change what the archive means; leave those to libarchive.
            require(type != 0x10);
        } else {
            require(false);
        }
    }
    require(named);
    return files;
}

// LZMA2's one property byte encodes its dictionary size; 40 is the largest.
bool validLzma2Properties(const Coder& coder) {
    return coder.properties.size() == 1 && coder.properties[0] <= 40;
}

// The stored form of a folder holding one file, when the block decoder handles it.
std::optional<StoredStream> storedStream(std::span<const std::uint8_t> archive,
                                         const StreamsInfo& info, const Folder& folder,
                                         std::optional<std::uint32_t> crc) {
    if (folder.unpackStreams != 1 || !crc || folder.packedInStreams.size() != 1) {
        return std::nullopt;
    }
    for (const auto& coder : folder.coders) {
        if (coder.inStreams != 1 || coder.outStreams != 1) {
            return std::nullopt;
        }
    }
    // With simple coders, stream indices are coder indices. LZMA2 alone, or LZMA2 whose
    // output feeds the x86 filter (packers list the two in either order).
    StoredStream stored;
    std::size_t lzma2 = 0;
    if (folder.coders.size() == 1 && idIs(folder.coders[0], kLzma2Id)) {
        lzma2 = 0;
    } else if (folder.coders.size() == 2) {
        lzma2 = idIs(folder.coders[0], kLzma2Id) ? 0 : 1;
        const std::size_t x86 = 1 - lzma2;
        if (!idIs(folder.coders[lzma2], kLzma2Id) || !idIs(folder.coders[x86], kX86Id) ||
            !folder.coders[x86].properties.empty() || folder.bindPairs.size() != 1 ||
            folder.bindPairs[0] != std::pair{x86, lzma2} ||
            folder.unpackSizes[0] != folder.unpackSizes[1]) {
            return std::nullopt;
        }
        stored.x86Filter = true;
    } else {
        return std::nullopt;
    }
    if (folder.packedInStreams[0] != lzma2) {
        return std::nullopt;
    }
    if (!validLzma2Properties(folder.coders[lzma2])) {
        return std::nullopt;
    }
    stored.dictionarySize = *lzma2::dictionarySize(folder.coders[lzma2].properties[0]);
    stored.packed = packedStream(archive, info, folder.firstPackStream);
    stored.size = folder.unpackSize();
    stored.crc = *crc;
    return stored;
}

std::vector<IndexEntry> readHeader(std::span<const std::uint8_t> archive, Cursor& in) {
    std::uint64_t id = in.number();
    if (id == kArchiveProperties) {
        for (;;) {
            const std::uint64_t type = in.number();
            if (type == kEnd) {
                break;
            }
            in.take(in.number());
        }
        id = in.number();
    }
    StreamsInfo streams;
    if (id == kMainStreamsInfo) {
        streams = readStreamsInfo(in);
        id = in.number();
    }
    FilesInfo files;
    if (id == kFilesInfo) {
        files = readFilesInfo(in);
        id = in.number();
    }
    require(id == kEnd);

    std::vector<IndexEntry> entries(files.names.size());
    std::size_t folderIndex = 0;
    std::size_t inFolder = 0;
    std::size_t stream = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& entry = entries[i];
        entry.name = std::move(files.names[i]);
        if (files.emptyStream[i]) {
            continue;
        }
        while (folderIndex < streams.folders.size() &&
               inFolder >= streams.folders[folderIndex].unpackStreams) {
            ++folderIndex;
            inFolder = 0;
        }
        require(folderIndex < streams.folders.size() && stream < streams.streamSizes.size());
        entry.hasData = true;
        entry.size = streams.streamSizes[stream];
        entry.stream = storedStream(archive, streams, streams.folders[folderIndex],
                                    streams.streamCrcs[stream]);
        ++inFolder;
        ++stream;
    }
    return entries;
}

}  // namespace

std::optional<std::vector<IndexEntry>> readIndex(std::span<const std::uint8_t> archive) {
    try {
        require(archive.size() >= kSignatureHeaderSize &&
                std::equal(kSignature.begin(), kSignature.end(), archive.begin()) &&
                archive[6] == 0);
        require(lzma_crc32(archive.data() + 12, 20, 0) == loadLe32(archive.data() + 8));
        const std::uint64_t offset = loadLe64(archive.data() + 12);
        const std::uint64_t size = loadLe64(archive.data() + 20);
        const std::size_t room = archive.size() - kSignatureHeaderSize;
        require(offset <= room && size <= room - offset && size <= kMaxHeaderSize && size > 0);
        auto header = archive.subspan(kSignatureHeaderSize + static_cast<std::size_t>(offset),
                                      static_cast<std::size_t>(size));
        require(lzma_crc32(header.data(), header.size(), 0) == loadLe32(archive.data() + 28));

        std::vector<std::uint8_t> decoded;
        Cursor in(header);
        std::uint64_t id = in.number();
        if (id == kEncodedHeader) {
            decoded = decodeHeader(archive, readStreamsInfo(in));
            in = Cursor(decoded);
            id = in.number();
        }
        require(id == kHeader);
        return readHeader(archive, in);
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace translation::sevenzip
