#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "translation/Payload.h"

using testsupport::ArchiveEntry;

namespace {

const std::string kDll = "Vesk2/Binaries/Win64/dxgi.dll";
const std::string kPak = "Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak";

std::vector<ArchiveEntry> folderEntries() {
    return {{"Vesk2", "", true},
            {"Vesk2/Binaries", "", true},
            {"Vesk2/Binaries/Win64", "", true},
            {"Vesk2/Content", "", true},
            {"Vesk2/Content/Paks", "", true}};
}

std::vector<ArchiveEntry> withFolders(std::vector<ArchiveEntry> files) {
    auto all = folderEntries();
    all.insert(all.end(), files.begin(), files.end());
    return all;
}

std::string asString(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(PayloadReader, NameMatching) {
    struct Case {
        const char* name;
        int index;  // -1: matches neither payload file
    };
    const Case cases[] = {
        {"Vesk2/Binaries/Win64/dxgi.dll", 0},
        {"Vesk2\\Binaries\\Win64\\dxgi.dll", 0},
        {"Vesk2//Binaries\\/Win64\\\\dxgi.dll", 0},
        {"Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak", 1},
        {"Vesk2/Content\\Paks/pakchunk999999-Windows_999_P.pak", 1},
        {"vesk2/Binaries/Win64/dxgi.dll", -1},
        {"Vesk2/Binaries/Win64/DXGI.dll", -1},
        {"/Vesk2/Binaries/Win64/dxgi.dll", -1},
        {"Vesk2/Binaries/Win64/dxgi.dll/", -1},
        {"Vesk2/Binaries/Win64/dxgi.dl", -1},
        {"Vesk2/Binaries/Win64/dxgi.dll.bak", -1},
        {"Binaries/Win64/dxgi.dll", -1},
        {"dxgi.dll", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        for (int index = 0; index < 2; ++index) {
            EXPECT_EQ(translation::payloadNameMatches(c.name, index), c.index == index)
                << c.name << " against index " << index;
        }
    }
}

// Archives built at test time with 7zz; each is read by the reader and either accepted
// with the right bytes in the right slots, or refused for the rule it breaks.
TEST(PayloadReader, ArchiveTable) {
    const std::string dll = testsupport::smallDll();
    const std::string pak = testsupport::smallPak();
    const std::vector<std::string> nonSolid = {"-ms=off", "-m0=BCJ", "-m1=LZMA2:d=24"};
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
        std::vector<std::string> options;
        bool accepted;
        std::string reason;  // part of payloadRefusalReason's answer
    };
    const Case cases[] = {
        {"as shipped", withFolders({{kDll, dll}, {kPak, pak}}), nonSolid, true, ""},
        {"no folder entries", {{kDll, dll}, {kPak, pak}}, nonSolid, true, ""},
        {"pak listed before dll", withFolders({{kPak, pak}, {kDll, dll}}), nonSolid, true, ""},
        {"names with \\",
         {{"Vesk2\\Binaries\\Win64\\dxgi.dll", dll},
          {"Vesk2\\Content\\Paks\\pakchunk999999-Windows_999_P.pak", pak}},
         nonSolid,
         true,
         ""},
        {"solid", withFolders({{kDll, dll}, {kPak, pak}}), {"-ms=on", "-m0=LZMA2"}, true, ""},
        {"stored", {{kDll, dll}, {kPak, pak}}, {"-m0=Copy"}, true, ""},
        {"extra folders", withFolders({{"Vesk2/Docs", "", true}, {kDll, dll}, {kPak, pak}}),
         nonSolid, true, ""},
        {"a read-me besides", withFolders({{kDll, dll}, {kPak, pak}, {"Vesk2/readme.txt", "hi"}}),
         nonSolid, false, "no payload file: Vesk2/readme.txt"},
        {"dll in other letter case",
         {{"Vesk2/Binaries/Win64/DXGI.dll", dll}, {kPak, pak}},
         nonSolid,
         false,
         "no payload file: Vesk2/Binaries/Win64/DXGI.dll"},
        {"pak missing", withFolders({{kDll, dll}}), nonSolid, false, "missing: " + kPak},
        {"dll missing", withFolders({{kPak, pak}}), nonSolid, false, "missing: " + kDll},
        {"empty dll", {{kDll, ""}, {kPak, pak}}, nonSolid, false, "is empty: " + kDll},
        {"dll twice",
         {{kDll, dll}, {"Vesk2\\Binaries\\Win64\\dxgi.dll", dll}, {kPak, pak}},
         nonSolid,
         false,
         "twice"},
        {"nothing but folders", folderEntries(), nonSolid, false, "missing"},
    };
    testsupport::ScratchFolder work;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto archive = testsupport::make7z(work.path(), c.entries, c.options);
        translation::PayloadData data;
        ASSERT_EQ(translation::extractPayload(archive, data), c.accepted);
        const std::string reason = translation::payloadRefusalReason(archive);
        EXPECT_EQ(reason.empty(), c.accepted) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        if (c.accepted) {
            EXPECT_EQ(asString(data[0]), dll);
            EXPECT_EQ(asString(data[1]), pak);
        }
    }
}

TEST(PayloadReader, DamagedArchivesAreRefused) {
    testsupport::ScratchFolder work;
    const std::vector<ArchiveEntry> files = {{kDll, testsupport::smallDll()},
                                             {kPak, testsupport::smallPak()}};
    // Stored data: a changed byte is caught only by the CRC, which libarchive reports as a
    // warning rather than an error.
    const auto stored = testsupport::make7z(work.path(), files, {"-m0=Copy"});
    // Packed data: a changed byte breaks the LZMA2 stream or the CRC.
    const auto packed = testsupport::make7z(work.path(), files);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto flipped = [](std::vector<std::uint8_t> bytes, std::size_t at) {
        bytes.at(at) ^= 0x55;
        return bytes;
    };
    // The packed streams start right after the 32-byte signature header.
    cases.push_back({"stored byte changed", flipped(stored, 32 + 100)});
    cases.push_back({"packed byte changed", flipped(packed, 32 + 40)});
    cases.push_back({"header byte changed", flipped(packed, packed.size() - 20)});
    cases.push_back({"truncated", std::vector<std::uint8_t>(packed.begin(), packed.end() - 30)});
    cases.push_back(
        {"signature only", std::vector<std::uint8_t>(packed.begin(), packed.begin() + 32)});
    cases.push_back({"not a 7z", std::vector<std::uint8_t>(1000, 'x')});
    cases.push_back({"empty", {}});
    for (const auto& c : cases) {
        translation::PayloadData data;
        EXPECT_FALSE(translation::extractPayload(c.bytes, data)) << c.what;
        EXPECT_NE(translation::payloadRefusalReason(c.bytes), "") << c.what;
    }
}

TEST(PayloadReader, OtherFormatsAreNotRead) {
    // Only the 7z reader is enabled: a zip with the right names is refused.
    testsupport::ScratchFolder work;
    testsupport::writeFile(work.path() / "src" / kDll, testsupport::smallDll());
    testsupport::writeFile(work.path() / "src" / kPak, testsupport::smallPak());
    ASSERT_EQ(testsupport::runProgram({"7zz", "a", "-tzip", "-bsp0", "-bso0",
                                       (work.path() / "p.zip").string(), "Vesk2"},
                                      work.path() / "src"),
              0);
    translation::PayloadData data;
    EXPECT_FALSE(translation::extractPayload(testsupport::readBytes(work.path() / "p.zip"), data));
}

TEST(PayloadReader, OversizedFileIsRefusedFromTheHeader) {
    // A pak of 256 MiB + 1 zero bytes (packed to a few KiB).
    const auto archive =
        testsupport::readBytes(std::filesystem::path(VESK2_TEST_FIXTURES) / "oversized-pak.7z");
    ASSERT_FALSE(archive.empty());
    translation::PayloadData data;
    EXPECT_FALSE(translation::extractPayload(archive, data));
    EXPECT_LT(data[1].size(), translation::kMaxPayloadFileSize);  // never allocated
    EXPECT_NE(translation::payloadRefusalReason(archive).find("larger than 256 MiB"),
              std::string::npos);
}

TEST(PayloadReader, BuildWithoutEmbeddedArchiveReportsMissing) {
    EXPECT_TRUE(translation::embeddedPayloadArchive().empty());
    translation::PayloadData data;
    EXPECT_FALSE(translation::extractPayload(data));
}

}  // namespace
