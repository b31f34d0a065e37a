// The payload reader (our own 7z index, LZMA and LZMA2 decoders, x86 filter and CRCs)
// against the payload oracle (libarchive, or 7zz where libarchive is known to be wrong):
// every archive of the hostile table gets the expected verdict from both, and an accepted
// one the same bytes.

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Crc32.h"
#include "PayloadOracle.h"
#include "SevenZipIndex.h"
#include "StrictPayload.h"
#include "TestSupport.h"
#include "support/Utf8Cases.h"
#include "translation/Payload.h"

using testsupport::ArchiveEntry;
namespace fs = std::filesystem;

namespace {

const std::string kDll = "Vesk2/Binaries/Win64/dxgi.dll";
const std::string kPak = "Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak";

using Bytes = std::vector<std::uint8_t>;

std::string asString(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::uint64_t load64(const Bytes& bytes, std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

// Applies `change` to the (plain) header of `archive` and renews the header's CRCs, so
// that only the change itself can make the archive fail.
Bytes patchHeader(Bytes archive, const std::function<void(std::uint8_t*, std::size_t)>& change) {
    const std::size_t offset = 32 + static_cast<std::size_t>(load64(archive, 12));
    const std::size_t size = static_cast<std::size_t>(load64(archive, 20));
    change(archive.data() + offset, size);
    const std::uint32_t headerCrc =
        translation::crc32(std::span<const std::uint8_t>(archive).subspan(offset, size));
    std::memcpy(archive.data() + 28, &headerCrc, 4);
    const std::uint32_t startCrc =
        translation::crc32(std::span<const std::uint8_t>(archive).subspan(12, 20));
    std::memcpy(archive.data() + 8, &startCrc, 4);
    return archive;
}

// Replaces every occurrence of `from` in the header by `to` (same length); expects one.
Bytes replaceInHeader(const Bytes& archive, const Bytes& from, const Bytes& to) {
    return patchHeader(archive, [&](std::uint8_t* header, std::size_t size) {
        int found = 0;
        for (std::size_t at = 0; at + from.size() <= size; ++at) {
            if (std::equal(from.begin(), from.end(), header + at)) {
                std::copy(to.begin(), to.end(), header + at);
                ++found;
            }
        }
        EXPECT_GE(found, 1);
    });
}

Bytes littleEndian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes flipped(Bytes bytes, std::size_t at) {
    bytes.at(at) ^= 0x55;
    return bytes;
}

// The reader's and the oracle's verdicts on `archive` must be `accepted`, with the same
// bytes; a refusal names its rule.
void expectVerdict(const Bytes& archive, bool accepted, const std::string& dll,
                   const std::string& pak) {
    translation::PayloadData data;
    EXPECT_EQ(translation::extractPayload(archive, data), accepted);
    const std::string why = translation::payloadRefusalReason(archive);
    EXPECT_EQ(why.empty(), accepted) << why;
    EXPECT_NE(why, "the archive is refused");
    translation::PayloadData reference;
    std::string oracleWhy;
    EXPECT_EQ(translation::oracle::extract(archive, reference, &oracleWhy), accepted) << oracleWhy;
    if (accepted) {
        EXPECT_TRUE(asString(data[0]) == dll);
        EXPECT_TRUE(asString(data[1]) == pak);
        EXPECT_TRUE(data == reference);
    }
}

// The 7z header's variable-length number (see SevenZipIndex.cpp).
Bytes number(std::uint64_t value) {
    std::size_t extra = 0;
    while (extra < 8 && value >= std::uint64_t{1} << (7 * (extra + 1))) {
        ++extra;
    }
    Bytes out;
    const auto high = extra < 8 ? static_cast<std::uint8_t>(value >> (8 * extra)) : 0;
    out.push_back(static_cast<std::uint8_t>(0xFF00u >> extra) | high);
    for (std::size_t i = 0; i < extra; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// `archive` (with a plain header) with `header` in its place and the CRCs renewed.
Bytes withPlainHeader(const Bytes& archive, const Bytes& header) {
    Bytes result(archive.begin(),
                 archive.begin() + 32 + static_cast<std::ptrdiff_t>(load64(archive, 12)));
    append(result, header);
    const std::uint64_t size = header.size();
    std::memcpy(result.data() + 20, &size, 8);
    return patchHeader(result, [](std::uint8_t*, std::size_t) {});
}

enum class HeaderCoder { Copy, Lzma, Lzma2 };
enum class HeaderCrc { None, Right, Wrong };

// How a test packs a header, and what it does wrong on purpose.
struct HeaderPacking {
    HeaderCoder coder = HeaderCoder::Lzma2;
    HeaderCrc crc = HeaderCrc::None;
    std::int64_t declaredSizeChange = 0;  // added to the header's true size in the record
    std::size_t bytesCut = 0;             // taken off the end of the packed header
    std::uint8_t lzma2Property = 16;      // LZMA2's dictionary property byte (16: 1 MiB)
};

// `plain` (an archive with a plain header) with that header packed as writers other than
// 7-Zip pack it: LZMA with an end marker (liblzma's raw LZMA1), LZMA2 or stored, with or
// without its CRC, behind the files' packed streams and described by an encoded-header
// record.
Bytes packHeader(const Bytes& plain, const HeaderPacking& how) {
    const std::size_t dataEnd = 32 + static_cast<std::size_t>(load64(plain, 12));
    const Bytes header(plain.begin() + static_cast<std::ptrdiff_t>(dataEnd), plain.end());

    Bytes packed;
    Bytes id;
    Bytes properties;
    if (how.coder == HeaderCoder::Copy) {
        packed = header;
        id = {0x00};
    } else {
        lzma_options_lzma options{};
        lzma_lzma_preset(&options, 6);
        options.dict_size = 1u << 16;
        lzma_filter filters[2] = {
            {how.coder == HeaderCoder::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, &options},
            {LZMA_VLI_UNKNOWN, nullptr}};
        packed.resize(header.size() + 1024);
        std::size_t written = 0;
        EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, header.data(), header.size(),
                                         packed.data(), &written, packed.size()),
                  LZMA_OK);
        packed.resize(written);
        std::uint32_t propertiesSize = 0;
        EXPECT_EQ(lzma_properties_size(&propertiesSize, filters), LZMA_OK);
        properties.resize(propertiesSize);
        EXPECT_EQ(lzma_properties_encode(filters, properties.data()), LZMA_OK);
        if (how.coder == HeaderCoder::Lzma2) {
            properties = {how.lzma2Property};
            id = {0x21};
        } else {
            id = {0x03, 0x01, 0x01};
        }
    }
    packed.resize(packed.size() - how.bytesCut);

    Bytes record = {0x17, 0x06};  // encoded header: pack info
    append(record, number(dataEnd - 32));
    append(record, {0x01, 0x09});
    append(record, number(packed.size()));
    append(record, {0x00, 0x07, 0x0B, 0x01, 0x00, 0x01});  // unpack info: one folder, one coder
    record.push_back(static_cast<std::uint8_t>(id.size() | (properties.empty() ? 0 : 0x20)));
    append(record, id);
    if (!properties.empty()) {
        append(record, number(properties.size()));
        append(record, properties);
    }
    record.push_back(0x0C);
    append(record, number(static_cast<std::uint64_t>(static_cast<std::int64_t>(header.size()) +
                                                     how.declaredSizeChange)));
    if (how.crc != HeaderCrc::None) {
        std::uint32_t crc = translation::crc32(header);
        if (how.crc == HeaderCrc::Wrong) {
            crc ^= 1;
        }
        append(record, {0x0A, 0x01});
        append(record, littleEndian(crc));
    }
    append(record, {0x00, 0x00});

    Bytes archive(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(dataEnd));
    append(archive, packed);
    const std::uint64_t offset = archive.size() - 32;
    std::memcpy(archive.data() + 12, &offset, 8);
    append(archive, record);
    const std::uint64_t size = record.size();
    std::memcpy(archive.data() + 20, &size, 8);
    return patchHeader(archive, [](std::uint8_t*, std::size_t) {});
}

class StrictReader : public ::testing::Test {
protected:
    Bytes pack(const std::vector<ArchiveEntry>& entries, const std::vector<std::string>& options) {
        return testsupport::make7z(scratch_.path(), entries, options);
    }
    Bytes pack(const std::vector<std::string>& options) {
        return pack({{"Vesk2", "", true}, {kDll, dll_}, {kPak, pak_}}, options);
    }
    // Packs the payload files under their own paths in one step (no renaming afterwards,
    // which would rewrite the header), for archives whose header must stay as packed.
    // With `dllAsLink`, the dll is a symbolic link stored as one (-snl).
    Bytes packDirect(const std::vector<std::string>& options, bool dllAsLink = false) {
        const fs::path source = scratch_.path() / "direct";
        const fs::path archive = scratch_.path() / "direct.7z";
        fs::remove_all(source);
        fs::remove(archive);
        for (const auto& [path, content] : {std::pair{kDll, dll_}, std::pair{kPak, pak_}}) {
            fs::create_directories((source / path).parent_path());
            testsupport::writeFile(source / path, content);
        }
        if (dllAsLink) {
            fs::remove(source / kDll);
            fs::create_symlink("../../Content/Paks/pakchunk999999-Windows_999_P.pak",
                               source / kDll);
        }
        std::vector<std::string> argv = {"7zz", "a", "-t7z", "-bsp0", "-bso0"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(archive.string());
        argv.push_back("Vesk2");
        EXPECT_EQ(testsupport::runProgram(argv, source), 0);
        return testsupport::readBytes(archive);
    }

    testsupport::ScratchFolder scratch_;
    std::string dll_ = testsupport::smallDll();
    std::string pak_ = testsupport::smallPak();
};

const std::vector<std::string> kNonSolid = {"-ms=off", "-m0=BCJ", "-m1=LZMA2:d=24"};
const std::vector<std::string> kSolid = {"-ms=on", "-m0=BCJ", "-m1=LZMA2:d=24"};

TEST_F(StrictReader, HostileArchivesGetTheOraclesVerdict) {
    const Bytes nonSolid = pack(kNonSolid);
    const Bytes solid = pack(kSolid);
    const Bytes stored = pack({"-ms=off", "-m0=Copy"});
    // A plain header (-mhc=off) can be changed in place.
    std::vector<std::string> plainOptions = kNonSolid;
    plainOptions.push_back("-mhc=off");
    const Bytes plain = packDirect(plainOptions);
    const Bytes dllCrc = littleEndian(translation::crc32(
        std::span(reinterpret_cast<const std::uint8_t*>(dll_.data()), dll_.size())));
    Bytes wrongCrc = dllCrc;
    wrongCrc[0] ^= 1;

    struct Case {
        const char* what;
        Bytes archive;
        bool accepted;
    };
    const Case cases[] = {
        // Accepted shapes.
        {"non-solid BCJ + LZMA2", nonSolid, true},
        {"solid BCJ + LZMA2", solid, true},
        {"LZMA2 alone", pack({"-ms=off", "-m0=LZMA2"}), true},
        {"stored", stored, true},
        {"BCJ + stored", pack({"-ms=off", "-m0=BCJ", "-m1=Copy"}), true},
        {"LZMA", pack({"-ms=off", "-m0=LZMA"}), true},
        {"BCJ + LZMA, solid", pack({"-ms=on", "-m0=BCJ", "-m1=LZMA"}), true},
        {"plain header", plain, true},
        // Folder entries are ignored whatever their names.
        {"folder named in Chinese",
         pack({{"Vesk2/\xe8\xaf\xb4\xe6\x98\x8e", "", true}, {kDll, dll_}, {kPak, pak_}},
              kNonSolid),
         true},
        // Entries that break the payload rules.
        {"dll in other letter case",
         pack({{"Vesk2/Binaries/Win64/DXGI.dll", dll_}, {kPak, pak_}}, kNonSolid), false},
        {"extra entry", pack({{kDll, dll_}, {kPak, pak_}, {"Vesk2/readme.txt", "hi"}}, kNonSolid),
         false},
        {"extra entry, solid",
         pack({{kDll, dll_}, {kPak, pak_}, {"Vesk2/readme.txt", "hi"}}, kSolid), false},
        {"pak missing", pack({{kDll, dll_}}, kNonSolid), false},
        {"empty dll", pack({{kDll, ""}, {kPak, pak_}}, kNonSolid), false},
        {"dll twice",
         pack({{kDll, dll_}, {kPak, pak_}, {"Vesk2\\Binaries\\Win64\\dxgi.dll", dll_}}, kNonSolid),
         false},
        {"dll twice, solid",
         pack({{kDll, dll_}, {kPak, pak_}, {"Vesk2\\Binaries\\Win64\\dxgi.dll", dll_}}, kSolid),
         false},
        {"oversized pak (declared 256 MiB + 1)",
         testsupport::readBytes(fs::path(VESK2_TEST_FIXTURES) / "oversized-pak.7z"), false},
        {"dll stored as a symbolic link", packDirect({"-ms=off", "-m0=LZMA2", "-snl"}, true),
         false},
        // Damage.
        {"truncated", Bytes(nonSolid.begin(), nonSolid.end() - 30), false},
        {"cut inside the packed data", Bytes(nonSolid.begin(), nonSolid.begin() + 500), false},
        {"bytes after the header",
         [&] {
             Bytes longer = nonSolid;
             longer.resize(longer.size() + 16, 0);
             return longer;
         }(),
         false},
        {"flipped packed byte, non-solid", flipped(nonSolid, 32 + 40), false},
        {"flipped packed byte, solid", flipped(solid, 32 + 40), false},
        {"flipped stored byte (only the CRC sees it)", flipped(stored, 32 + 100), false},
        {"flipped byte in the packed header", flipped(nonSolid, nonSolid.size() - 40), false},
        // The packed header's LZMA coder (id 03 01 01, five property bytes) declaring a
        // 2 GiB dictionary: no header needs one, and libarchive would allocate it.
        {"packed header with a 2 GiB dictionary",
         patchHeader(nonSolid,
                     [](std::uint8_t* header, std::size_t size) {
                         const Bytes coder = {0x03, 0x01, 0x01, 0x05, 0x5D};
                         auto at = std::search(header, header + size, coder.begin(), coder.end());
                         ASSERT_NE(at, header + size);
                         at += coder.size();
                         const Bytes dictionary = littleEndian(0x7FFFFFFFu);
                         std::copy(dictionary.begin(), dictionary.end(), at);
                     }),
         false},
        {"bad CRC in the header", replaceInHeader(plain, dllCrc, wrongCrc), false},
        // Coders other than LZMA2, LZMA, BCJ and stored, and encryption.
        {"PPMd", pack({"-ms=off", "-m0=PPMd"}), false},
        {"BZip2", pack({"-ms=off", "-m0=BZip2"}), false},
        {"Deflate", pack({"-ms=off", "-m0=Deflate"}), false},
        {"ARM64 filter", pack({"-ms=off", "-m0=ARM64", "-m1=LZMA2"}), false},
        {"AES-encrypted data", packDirect({"-ms=off", "-m0=LZMA2", "-psecret", "-mhe=off"}), false},
        {"AES-encrypted header", packDirect({"-ms=off", "-m0=LZMA2", "-psecret", "-mhe=on"}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectVerdict(c.archive, c.accepted, dll_, pak_);
    }
}

// A pak in several blocks (dictionary resets every 64 KiB), decoded on several threads,
// alone in its folder or together with the dll in a solid one.
TEST_F(StrictReader, BlocksDecodeInParallelToTheSameBytes) {
    std::string pak;
    std::mt19937 random(5);
    while (pak.size() < 400000) {
        pak += pak_.substr(random() % 1000, 20000);
        pak.append(random() % 3000, static_cast<char>(random()));
    }
    const std::vector<ArchiveEntry> files = {{kDll, dll_}, {kPak, pak}};
    for (const auto& options :
         {std::vector<std::string>{"-ms=off", "-mmt=2", "-m0=BCJ", "-m1=LZMA2:d=24:c=64k"},
          std::vector<std::string>{"-ms=on", "-mmt=2", "-m0=BCJ", "-m1=LZMA2:d=24:c=64k"}}) {
        SCOPED_TRACE(options[0]);
        const Bytes archive = pack(files, options);
        const auto plan = translation::strict::plan(archive);
        ASSERT_TRUE(plan);
        EXPECT_GT(plan->folderBlocks.back().size(), 2u);
        expectVerdict(archive, true, dll_, pak);
    }
}

// The decoder keeps no more than the dictionary the archive declares: a match reaching
// further back is damage to both readers, and a declared dictionary large enough (up to
// the largest LZMA2 can declare) is taken.
TEST_F(StrictReader, MatchesBeyondTheDeclaredDictionaryAreRefused) {
    std::mt19937 random(11);
    std::string piece(8192, '\0');
    for (char& c : piece) {
        c = static_cast<char>(random());
    }
    dll_ = "MZ" + piece + piece;
    pak_.clear();
    for (int i = 0; i < 24; ++i) {
        pak_ += piece;  // every match reaches back 8 KiB
    }
    const Bytes original = packDirect({"-mhc=off", "-ms=off", "-m0=LZMA2"});
    // Sets the property byte of every LZMA2 coder (flags 21, id 21, one property byte).
    const auto declare = [&](std::uint8_t property) {
        return patchHeader(original, [&](std::uint8_t* header, std::size_t size) {
            int changed = 0;
            for (std::size_t at = 0; at + 4 <= size; ++at) {
                if (header[at] == 0x21 && header[at + 1] == 0x21 && header[at + 2] == 0x01) {
                    header[at + 3] = property;
                    ++changed;
                }
            }
            EXPECT_EQ(changed, 2);
        });
    };
    struct Case {
        const char* what;
        std::uint8_t property;
        bool accepted;
    };
    const Case cases[] = {
        {"4 KiB declared", 0, false},        {"6 KiB declared", 1, false},
        {"exactly 8 KiB declared", 2, true}, {"16 MiB declared", 24, true},
        {"4 GiB - 1 declared", 40, true},    {"no such property", 41, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectVerdict(declare(c.property), c.accepted, dll_, pak_);
    }
}

// Headers as other writers pack them: LZMA2 (with and without a CRC), LZMA ending in an
// end marker, stored; and archive-property records. Each is taken exactly; any damage to
// them is refused.
TEST_F(StrictReader, HeadersOfOtherWritersAreRead) {
    std::vector<std::string> plainOptions = kNonSolid;
    plainOptions.push_back("-mhc=off");
    const Bytes plain = packDirect(plainOptions);
    const Bytes header(plain.begin() + 32 + static_cast<std::ptrdiff_t>(load64(plain, 12)),
                       plain.end());
    ASSERT_EQ(header.front(), 0x01);  // kHeader
    const auto withArchiveProperties = [&](const Bytes& records) {
        Bytes changed = {0x01, 0x02};  // kHeader, kArchiveProperties
        append(changed, records);
        changed.insert(changed.end(), header.begin() + 1, header.end());
        return withPlainHeader(plain, changed);
    };
    using enum HeaderCoder;
    using enum HeaderCrc;
    struct Case {
        const char* what;
        Bytes archive;
        bool accepted;
    };
    const Case cases[] = {
        {"LZMA2 without a CRC", packHeader(plain, {Lzma2, None}), true},
        {"LZMA2 with its CRC", packHeader(plain, {Lzma2, Right}), true},
        {"LZMA with an end marker", packHeader(plain, {Lzma, None}), true},
        {"LZMA with an end marker and its CRC", packHeader(plain, {Lzma, Right}), true},
        {"stored", packHeader(plain, {Copy, None}), true},
        {"stored with its CRC", packHeader(plain, {Copy, Right}), true},
        {"archive properties", withArchiveProperties({0x2A, 0x03, 'a', 'b', 'c', 0x19, 0x00, 0x00}),
         true},
        {"no archive properties", withArchiveProperties({0x00}), true},

        {"LZMA2, wrong CRC", packHeader(plain, {Lzma2, Wrong}), false},
        {"LZMA, wrong CRC", packHeader(plain, {Lzma, Wrong}), false},
        {"stored, wrong CRC", packHeader(plain, {Copy, Wrong}), false},
        {"LZMA2 declaring a 128 MiB dictionary",
         packHeader(plain, {.coder = Lzma2, .lzma2Property = 30}), false},
        {"LZMA2 without its end marker", packHeader(plain, {.coder = Lzma2, .bytesCut = 1}), false},
        {"LZMA, end marker one byte early",
         packHeader(plain, {.coder = Lzma, .declaredSizeChange = 1}), false},
        {"LZMA, end marker one byte late",
         packHeader(plain, {.coder = Lzma, .declaredSizeChange = -1}), false},
        {"stored, one byte declared too many",
         packHeader(plain, {.coder = Copy, .declaredSizeChange = 1}), false},
        {"archive property running past the header", withArchiveProperties({0x2A, 0x7F, 'a', 0x00}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectVerdict(c.archive, c.accepted, dll_, pak_);
    }
}

// Names are stored as UTF-16 and read back as UTF-8: every valid text of the shared table
// (those without a NUL, which ends a stored name) comes back as its UTF-8 bytes.
TEST_F(StrictReader, IndexNamesFollowTheSharedUtf8Cases) {
    // Empty files under ASCII names of the cases' UTF-16 lengths, packed with a plain
    // header; each name is then replaced by its case's UTF-16 in place.
    const fs::path source = scratch_.path() / "names";
    const fs::path archive = scratch_.path() / "names.7z";
    fs::create_directories(source);
    std::vector<std::string> argv = {"7zz",   "a",     "-t7z",          "-mhc=off",
                                     "-bsp0", "-bso0", archive.string()};
    std::vector<const testsupport::Utf8Case*> cases;
    for (const auto& c : testsupport::kUtf8Cases) {
        if (c.valid && !c.hasNul) {
            const std::string name =
                "Utf8Case-" + std::string(c.utf16.size(), static_cast<char>('A' + cases.size()));
            testsupport::writeFile(source / name, "");
            argv.push_back(name);
            cases.push_back(&c);
        }
    }
    ASSERT_LE(cases.size(), 26u);
    ASSERT_EQ(testsupport::runProgram(argv, source), 0);
    Bytes bytes = testsupport::readBytes(archive);
    const auto utf16le = [](std::u16string_view text) {
        Bytes out;
        for (const char16_t unit : text) {
            out.push_back(static_cast<std::uint8_t>(unit));
            out.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        return out;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::u16string_view utf16 = cases[i]->utf16;
        const std::u16string placeholder =
            u"Utf8Case-" + std::u16string(utf16.size(), static_cast<char16_t>(u'A' + i));
        bytes = replaceInHeader(bytes, utf16le(placeholder),
                                utf16le(u"Utf8Case-" + std::u16string(utf16)));
    }
    const auto entries = translation::sevenzip::readIndex(bytes);
    ASSERT_TRUE(entries.has_value());
    for (const auto* c : cases) {
        const std::string expected = "Utf8Case-" + std::string(c->bytes);
        EXPECT_TRUE(std::any_of(entries->begin(), entries->end(), [&](const auto& entry) {
            return entry.name == expected;
        })) << c->name;
    }
}

}  // namespace
