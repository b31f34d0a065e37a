// The block decoder behind the payload reader: archives whose LZMA2 streams reset their
// dictionary every 64 KiB (as 7zz writes them with small blocks), decoded block by block on
// several threads, must give exactly what went in; anything damaged is still refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Crc32.h"
#include "Lzma2Blocks.h"
#include "LzmaDecoder.h"
#include "PayloadOracle.h"
#include "SevenZipIndex.h"
#include "TestSupport.h"
#include "X86Filter.h"
#include "translation/Payload.h"

using testsupport::ArchiveEntry;
namespace lzma2 = translation::lzma2;
namespace sevenzip = translation::sevenzip;
namespace fs = std::filesystem;

namespace {

const std::string kDll = "Vesk2/Binaries/Win64/dxgi.dll";
const std::string kPak = "Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak";

// Real x86-64 code, full of CALL and JMP instructions for the x86 filter: the first
// 600 KB of this test program.
std::string machineCode() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string bytes(600000, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Text, long runs and random stretches (stored as-is by the packer), about 700 KB.
std::string mixedContent() {
    std::mt19937 random(7);
    std::string bytes;
    for (int part = 0; bytes.size() < 700000; ++part) {
        switch (part % 3) {
            case 0:
                for (int i = 0; i < 4000; ++i) {
                    bytes += "entry " + std::to_string(random() % 5000) + " ";
                }
                break;
            case 1:
                bytes.append(30000 + random() % 50000, static_cast<char>(part));
                break;
            default:
                for (int i = 0; i < 90000; ++i) {
                    bytes += static_cast<char>(random());
                }
        }
    }
    return bytes;
}

std::string asString(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

const sevenzip::IndexEntry* findEntry(const std::vector<sevenzip::IndexEntry>& index,
                                      const std::string& name) {
    const auto it = std::find_if(index.begin(), index.end(),
                                 [&](const auto& entry) { return entry.name == name; });
    return it == index.end() ? nullptr : &*it;
}

class BlockDecoding : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dll_ = new std::string(machineCode());
        pak_ = new std::string(mixedContent());
    }
    static void TearDownTestSuite() {
        delete dll_;
        delete pak_;
    }

    std::vector<std::uint8_t> pack(const std::vector<std::string>& method, bool pakFirst = false) {
        std::vector<std::string> options = {"-ms=off", "-mmt=2", "-mx=1"};
        options.insert(options.end(), method.begin(), method.end());
        std::vector<ArchiveEntry> entries = {{kDll, *dll_}, {kPak, *pak_}};
        if (pakFirst) {
            std::swap(entries[0], entries[1]);
        }
        return testsupport::make7z(scratch_.path(), entries, options);
    }

    static std::string* dll_;
    static std::string* pak_;
    testsupport::ScratchFolder scratch_;
};

std::string* BlockDecoding::dll_ = nullptr;
std::string* BlockDecoding::pak_ = nullptr;

TEST_F(BlockDecoding, ArchivesInSmallBlocksDecodeExactly) {
    struct Case {
        const char* what;
        std::vector<std::string> method;
        bool pakFirst;
        bool x86;
    };
    const Case cases[] = {
        {"BCJ + LZMA2, 64 KiB blocks", {"-m0=BCJ", "-m1=LZMA2:d=24:c=64k"}, false, true},
        {"LZMA2 alone, 64 KiB blocks", {"-m0=LZMA2:d=24:c=64k"}, false, false},
        {"BCJ + LZMA2, 256 KiB blocks, pak first",
         {"-m0=BCJ", "-m1=LZMA2:d=24:c=256k"},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto archive = pack(c.method, c.pakFirst);

        // The archive really is one the block decoder takes on.
        const auto index = sevenzip::readIndex(archive);
        ASSERT_TRUE(index);
        const auto* pak = findEntry(*index, kPak);
        ASSERT_TRUE(pak && pak->stream);
        EXPECT_EQ(pak->stream->x86Filter, c.x86);
        EXPECT_EQ(pak->size, pak_->size());
        const auto blocks = lzma2::splitAtDictionaryResets(pak->stream->packed, pak->size);
        ASSERT_TRUE(blocks);
        EXPECT_GT(blocks->size(), 2u);

        translation::PayloadData data;
        ASSERT_TRUE(translation::extractPayload(archive, data));
        EXPECT_TRUE(asString(data[0]) == *dll_);
        EXPECT_TRUE(asString(data[1]) == *pak_);
    }
}

// Each block decodes alone, with nothing of the blocks before it, to its own part.
TEST_F(BlockDecoding, EachBlockDecodesOnItsOwn) {
    const auto archive = pack({"-m0=LZMA2:d=24:c=64k"});
    const auto index = sevenzip::readIndex(archive);
    ASSERT_TRUE(index);
    const auto* pak = findEntry(*index, kPak);
    ASSERT_TRUE(pak && pak->stream);
    const auto blocks = lzma2::splitAtDictionaryResets(pak->stream->packed, pak->size);
    ASSERT_TRUE(blocks);
    for (auto block = blocks->rbegin(); block != blocks->rend(); ++block) {
        std::vector<std::uint8_t> out(block->outSize);
        ASSERT_TRUE(
            lzma2::decodeBlock(pak->stream->packed, *block, out, pak->stream->dictionarySize));
        EXPECT_TRUE(asString(out) == pak_->substr(block->outBegin, block->outSize))
            << "block at " << block->outBegin;
    }
}

// Damage anywhere in a block-decoded file is refused, whether it breaks a chunk's framing,
// the LZMA data or only the CRC.
TEST_F(BlockDecoding, DamagedBlocksAreRefused) {
    const auto archive = pack({"-m0=BCJ", "-m1=LZMA2:d=24:c=64k"});
    const auto index = sevenzip::readIndex(archive);
    ASSERT_TRUE(index);
    const auto* pak = findEntry(*index, kPak);
    ASSERT_TRUE(pak && pak->stream);
    const auto blocks = lzma2::splitAtDictionaryResets(pak->stream->packed, pak->size);
    ASSERT_TRUE(blocks && blocks->size() > 2);
    const std::size_t base = static_cast<std::size_t>(pak->stream->packed.data() - archive.data());
    const auto& second = (*blocks)[1];
    struct Case {
        const char* what;
        std::size_t offset;  // within the pak's packed stream
        std::uint8_t mask;
    };
    const Case cases[] = {
        {"second block's control byte", second.packedBegin, 0x40},
        {"second block's size field", second.packedBegin + 2, 0x01},
        {"inside the second block's LZMA data", (second.packedBegin + second.packedEnd) / 2, 0x10},
        {"last data byte of the first block", second.packedBegin - 1, 0x80},
        {"the end marker", pak->stream->packed.size() - 1, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto damaged = archive;
        damaged[base + c.offset] ^= c.mask;
        translation::PayloadData data;
        EXPECT_FALSE(translation::extractPayload(damaged, data));
    }
}

// Writes `bytes` to `path` in `folder`, making the folders on the way.
void writeUnder(const fs::path& folder, const std::string& path, const std::string& bytes) {
    fs::create_directories((folder / path).parent_path());
    testsupport::writeFile(folder / path, bytes);
}

// An archive whose matches reach further back than the dictionary it declares is damaged:
// other decoders keep no more than the declared dictionary and refuse it, so the block
// decoder must too, while a declared dictionary that is large enough is taken as before.
TEST_F(BlockDecoding, MatchesBeyondTheDeclaredDictionaryAreRefused) {
    // 8 KiB of noise repeated: every match reaches back 8 KiB.
    std::mt19937 random(11);
    std::string piece(8192, '\0');
    for (char& c : piece) {
        c = static_cast<char>(random());
    }
    std::string pak;
    for (int i = 0; i < 24; ++i) {
        pak += piece;
    }
    const fs::path source = scratch_.path() / "dictionary";
    writeUnder(source, kDll, "MZ" + piece + piece);
    writeUnder(source, kPak, pak);
    // A plain header, so that its coder properties can be changed in place.
    const fs::path archivePath = scratch_.path() / "dictionary.7z";
    ASSERT_EQ(testsupport::runProgram(
                  {"7zz", "a", "-t7z", "-bsp0", "-bso0", "-mhc=off", "-ms=off", "-mmt=2", "-mx=1",
                   "-m0=LZMA2:d=24:c=64k", archivePath.string(), "Vesk2"},
                  source),
              0);
    const auto original = testsupport::readBytes(archivePath);

    // Sets the property byte of every LZMA2 coder (id 21, one property byte) and renews
    // the header's CRCs.
    const auto declare = [&](std::uint8_t property) {
        auto archive = original;
        std::uint64_t headerOffset = 0;
        std::uint64_t headerSize = 0;
        std::memcpy(&headerOffset, archive.data() + 12, 8);
        std::memcpy(&headerSize, archive.data() + 20, 8);
        const auto header = archive.begin() + 32 + static_cast<std::ptrdiff_t>(headerOffset);
        const std::array<std::uint8_t, 3> coder = {0x21, 0x21, 0x01};
        int changed = 0;
        for (auto at = header; at + 4 <= header + static_cast<std::ptrdiff_t>(headerSize); ++at) {
            if (std::equal(coder.begin(), coder.end(), at)) {
                at[3] = property;
                ++changed;
            }
        }
        EXPECT_EQ(changed, 2);
        const std::uint32_t headerCrc =
            translation::crc32(std::span(&*header, static_cast<std::size_t>(headerSize)));
        std::memcpy(archive.data() + 28, &headerCrc, 4);
        const std::uint32_t startCrc = translation::crc32(std::span(archive.data() + 12, 20));
        std::memcpy(archive.data() + 8, &startCrc, 4);
        return archive;
    };

    struct Case {
        const char* what;
        std::uint8_t property;
        bool accepted;
    };
    const Case cases[] = {
        {"16 KiB declared", 4, true},
        {"exactly 8 KiB declared", 2, true},
        {"4 KiB declared", 0, false},
        {"6 KiB declared", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto archive = declare(c.property);
        const auto index = sevenzip::readIndex(archive);
        ASSERT_TRUE(index);
        const auto* entry = findEntry(*index, kPak);
        ASSERT_TRUE(entry && entry->stream);
        EXPECT_EQ(entry->stream->dictionarySize, *lzma2::dictionarySize(c.property));
        const auto blocks = lzma2::splitAtDictionaryResets(entry->stream->packed, entry->size);
        ASSERT_TRUE(blocks && blocks->size() > 1) << "the block decoder takes the pak on";

        translation::PayloadData data;
        EXPECT_EQ(translation::extractPayload(archive, data), c.accepted);
        translation::PayloadData reference;
        EXPECT_EQ(translation::oracle::extract(archive, reference), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(asString(data[1]) == pak);
        }
    }
}

// The x86 filter undoes what 7zz's BCJ encoder did, however the data is cut into pieces:
// the filter's state carries over from one call to the next.
TEST(X86Filter, UndoesTheEncoderInPiecesOfAnySize) {
    testsupport::ScratchFolder scratch;
    const std::string code = machineCode();
    // BCJ followed by "Copy" stores the filtered bytes as they are, right after the
    // archive's 32-byte signature header.
    const auto archive = testsupport::make7z(scratch.path(), {{"code.bin", code}},
                                             {"-ms=off", "-m0=BCJ", "-m1=Copy"});
    ASSERT_GE(archive.size(), 32 + code.size());
    const std::vector<std::uint8_t> filtered(archive.begin() + 32,
                                             archive.begin() + 32 + code.size());
    ASSERT_FALSE(asString(filtered) == code);

    for (const std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{7},
                                    std::size_t{4093}, code.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        auto data = filtered;
        translation::X86Decoder decoder;
        std::size_t done = 0;
        for (std::size_t available = 0; available < data.size();) {
            available = std::min(data.size(), available + piece);
            done += decoder.convert(data.data() + done, available - done,
                                    static_cast<std::uint32_t>(done));
        }
        EXPECT_LE(data.size() - done, 4u);
        EXPECT_TRUE(asString(data) == code);
    }
}

TEST(SevenZipIndex, ReadsNamesSizesAndRefusesDamage) {
    testsupport::ScratchFolder scratch;
    const auto archive =
        testsupport::make7z(scratch.path(), {{"Vesk2", "", true},
                                             {"Vesk2/Binaries", "", true},
                                             {kDll, "dll bytes"},
                                             {"Vesk2/Content/\xe4\xb8\xad.txt", "text"},
                                             {"Vesk2/empty", ""}});
    const auto index = sevenzip::readIndex(archive);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 5u);
    struct Expected {
        std::string name;
        bool hasData;
        std::uint64_t size;
    };
    const Expected expected[] = {
        {"Vesk2", false, 0},       {"Vesk2/Binaries", false, 0},
        {kDll, true, 9},           {"Vesk2/Content/\xe4\xb8\xad.txt", true, 4},
        {"Vesk2/empty", false, 0},
    };
    for (const auto& e : expected) {
        const auto* entry = findEntry(*index, e.name);
        ASSERT_TRUE(entry) << e.name;
        EXPECT_EQ(entry->hasData, e.hasData) << e.name;
        EXPECT_EQ(entry->size, e.size) << e.name;
    }

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    auto flipped = [&](std::size_t offset) {
        auto bytes = archive;
        bytes[offset] ^= 0x01;
        return bytes;
    };
    const Case damaged[] = {
        {"empty", {}},
        {"signature header only", {archive.begin(), archive.begin() + 32}},
        {"cut before the header", {archive.begin(), archive.end() - 10}},
        {"signature", flipped(1)},
        {"header offset", flipped(12)},
        {"header bytes", flipped(archive.size() - 5)},
    };
    for (const auto& c : damaged) {
        EXPECT_FALSE(sevenzip::readIndex(c.bytes)) << c.what;
    }
}

}  // namespace
