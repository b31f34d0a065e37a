// The strict payload reader (our own 7z index, LZMA2 decoder, x86 filter and CRCs) against
// the libarchive path: every archive of the hostile table gets the same verdict from both,
// and an accepted one the same bytes. Where the build has no libarchive, the table holds
// the strict reader to the verdicts alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Crc32.h"
#include "StrictPayload.h"
#include "TestSupport.h"
#include "translation/Payload.h"
#if VESK2_PAYLOAD_LIBARCHIVE
#include "PayloadReaderDetail.h"
#endif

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

// Both readers' verdicts on `archive` must be `accepted`, with the same bytes.
void expectVerdict(const Bytes& archive, bool accepted, const std::string& dll,
                   const std::string& pak) {
    translation::PayloadData strict;
    std::string why;
    EXPECT_EQ(translation::strict::extract(archive, strict, false, &why), accepted) << why;
    EXPECT_EQ(why.empty(), accepted) << why;
    translation::PayloadData chosen;
    EXPECT_EQ(translation::extractPayload(archive, chosen), accepted);
#if VESK2_PAYLOAD_LIBARCHIVE
    translation::PayloadData libarchive;
    EXPECT_EQ(translation::detail::extractPayloadWithLibarchive(archive, libarchive), accepted);
    if (accepted) {
        EXPECT_TRUE(strict == libarchive);
    }
#endif
    if (accepted) {
        EXPECT_TRUE(asString(strict[0]) == dll);
        EXPECT_TRUE(asString(strict[1]) == pak);
        EXPECT_TRUE(strict == chosen);
    }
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

TEST_F(StrictReader, HostileArchivesGetTheSameVerdictFromBothReaders) {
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
        {"plain header", plain, true},
        // Entries that break the payload rules.
        {"dll in other letter case",
         pack({{"Vesk2/Binaries/Win64/DXGI.dll", dll_}, {kPak, pak_}}, kNonSolid), false},
        // libarchive turns names into the process's locale and refuses what does not fit,
        // so a name beyond ASCII, even a folder's, is refused by both readers everywhere.
        {"folder with a name beyond ASCII",
         pack({{"Vesk2/\xc3\xa9", "", true}, {kDll, dll_}, {kPak, pak_}}, kNonSolid), false},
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
        // Coders other than LZMA2, BCJ and stored, and encryption.
        {"PPMd", pack({"-ms=off", "-m0=PPMd"}), false},
        {"BZip2", pack({"-ms=off", "-m0=BZip2"}), false},
        {"Deflate", pack({"-ms=off", "-m0=Deflate"}), false},
        {"LZMA", pack({"-ms=off", "-m0=LZMA"}), false},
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

}  // namespace
