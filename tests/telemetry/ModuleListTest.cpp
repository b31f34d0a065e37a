/*
 * Checks how the telemetry module describes loaded executables: turning an ELF build id into a
 * debug id, reading a PE image's code id, debug id and debug file name from its headers and
 * CodeView record, shortening module paths under the home folder, and listing this process's
 * modules. PeFixture builds a small in-memory PE image whose fields can be switched one at a time,
 * so each case shows which header drives which part of the identity. The broken-image test cuts
 * that same image at every length and points its headers outside it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ModuleList.h"

namespace telemetry {
namespace {

// The first 16 bytes become a GUID whose first three groups are byte-reversed (4, 2 and 2 bytes)
// and whose last eight bytes keep their order; bytes past the sixteenth are ignored.
TEST(ModuleList, DebugIdIsLittleEndianGuidOfBuildId) {
    const std::vector<std::uint8_t> buildId = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                               0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                                               0xee, 0xff, 0x10, 0x20, 0x30, 0x40};
    EXPECT_EQ(debugIdFromBuildId(buildId), "33221100-5544-7766-8899-aabbccddeeff");
    // An id shorter than 16 bytes is padded with zeros: {0x01, 0x02} becomes 0x0201 in the
    // little-endian first group, and every other group is zero.
    const std::vector<std::uint8_t> shortId = {0x01, 0x02};
    EXPECT_EQ(debugIdFromBuildId(shortId), "00000201-0000-0000-0000-000000000000");
}

// A PE image as the loader maps it: headers, one debug directory entry and its CodeView
// record, at the offsets the headers give.
struct PeFixture {
    bool pe32Plus = true;
    // The debug directory is entry 6, so a count of 6 or less leaves it outside the table.
    std::uint32_t directoryCount = 16;
    std::uint32_t age = 1;
    const char* signature = "RSDS";
    // The CodeView record's address; build() writes the record only when all of it fits in the
    // image.
    std::uint32_t recordRva = 0x240;

    static constexpr std::uint32_t kTimeStamp = 0x5f3e2a1b;
    static constexpr std::size_t kImageSize = 0x400;
    static constexpr std::uint8_t kGuid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

    // Offsets follow the PE layout: the PE header at 0x80, the file header after its 4-byte
    // signature, the optional header at 0x98, and the debug directory and CodeView record at fixed
    // places inside the 0x400 bytes.
    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> image(kImageSize);
        auto put32 = [&image](std::size_t at, std::uint32_t value) {
            for (int i = 0; i < 4; ++i) {
                image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
        };
        auto put16 = [&image](std::size_t at, std::uint16_t value) {
            image[at] = static_cast<std::uint8_t>(value);
            image[at + 1] = static_cast<std::uint8_t>(value >> 8);
        };
        image[0] = 'M';
        image[1] = 'Z';
        // The offset at 0x3c tells where the "PE\0\0" signature starts.
        put32(0x3c, 0x80);
        std::memcpy(&image[0x80], "PE\0\0", 4);
        put16(0x84, 0x8664);
        put32(0x88, kTimeStamp);
        // 0x80 for the PE signature, plus 4 for the signature, plus 20 for the file header.
        const std::size_t optional = 0x98;
        const std::size_t fixedPart = pe32Plus ? 112 : 96;
        // The stated optional header size covers the fixed part plus 16 data directories of 8
        // bytes each.
        put16(0x94, static_cast<std::uint16_t>(fixedPart + 16 * 8));
        put16(optional, pe32Plus ? 0x20b : 0x10b);
        put32(optional + 56, kImageSize);
        // The directory count is the last field of the fixed part, at offset 108 for PE32+ and 92
        // for PE32.
        put32(optional + fixedPart - 4, directoryCount);
        put32(optional + fixedPart + 6 * 8, 0x200);  // debug directory
        put32(optional + fixedPart + 6 * 8 + 4, 28);
        const std::string name = "C:\\build\\vesk2.pdb";
        put32(0x200 + 12, 2);  // CodeView
        put32(0x200 + 16, static_cast<std::uint32_t>(24 + name.size() + 1));
        put32(0x200 + 20, recordRva);
        // With recordRva 0x3f0, the record would end at 0x3f0 + 24 + 19 = 0x42b, past 0x400, so
        // the entry points at zeros beyond what was written.
        if (recordRva + 24 + name.size() + 1 <= image.size()) {
            std::memcpy(&image[recordRva], signature, 4);
            std::memcpy(&image[recordRva + 4], kGuid, 16);
            put32(recordRva + 20, age);
            std::memcpy(&image[recordRva + 24], name.c_str(), name.size() + 1);
        }
        return image;
    }
};

TEST(ModuleList, PeIdentityFromHeadersAndCodeViewRecord) {
    const std::string guid = debugIdFromBuildId(PeFixture::kGuid);
    // Every case still yields an identity with a code id; only the debug id and file depend on the
    // CodeView record, and an unusable record empties both.
    const struct {
        const char* what;
        PeFixture fixture;
        std::string debugId;  // empty: none
        std::string debugFile;
    } cases[] = {
        {"PE32+", {}, guid + "-1", "vesk2.pdb"},
        {"PE32", {.pe32Plus = false}, guid + "-1", "vesk2.pdb"},
        {"age in hex", {.age = 0x2a}, guid + "-2a", "vesk2.pdb"},
        {"age 0 adds nothing", {.age = 0}, guid, "vesk2.pdb"},
        {"record of another kind", {.signature = "NB10"}, "", ""},
        {"record past the end", {.recordRva = 0x3f0}, "", ""},
        {"no debug directory", {.directoryCount = 6}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = c.fixture.build();
        const auto identity = readPeIdentity(image);
        ASSERT_TRUE(identity.has_value());
        // The time stamp 0x5f3e2a1b in upper-case hex, followed by the image size 0x400 written as
        // "400".
        EXPECT_EQ(identity->codeId, "5F3E2A1B400");
        EXPECT_EQ(identity->debugId, c.debugId);
        EXPECT_EQ(identity->debugFile, c.debugFile);
    }
}

// Headers cut short anywhere, or pointing outside the image, give nothing or less, and
// nothing is read beyond the image.
TEST(ModuleList, PeIdentityOfBrokenImages) {
    const auto image = PeFixture{}.build();
    for (std::size_t size = 0; size < image.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> cut(image.begin(), image.begin() + size);
        const auto identity = readPeIdentity(cut);
        // The image size field ends at 0x98 + 60, so any cut shorter than that must give no
        // identity; longer cuts may give a partial one.
        if (size < 0x98 + 60) {  // the size of the image is not inside
            EXPECT_FALSE(identity.has_value());
        }
    }
    auto elsewhere = image;
    // An offset of 0xffffffff.
    elsewhere[0x3c] = 0xff;  // the PE header would start past the end
    elsewhere[0x3d] = 0xff;
    elsewhere[0x3e] = 0xff;
    elsewhere[0x3f] = 0xff;
    EXPECT_FALSE(readPeIdentity(elsewhere).has_value());
    auto notPe = image;
    notPe[0] = 'X';
    EXPECT_FALSE(readPeIdentity(notPe).has_value());
}

// A module is named by its whole path, except that the user's home folder is written "~":
// only whole folder names count, and a path elsewhere stays as it is.
TEST(ModuleList, ReportedPathHidesTheHomeFolderOnly) {
    namespace fs = std::filesystem;
#ifdef _WIN32
    const fs::path home = L"C:\\Users\\张三";
    const struct {
        fs::path file;
        const char* reported;
    } cases[] = {
        {L"C:\\Users\\张三\\Downloads\\vesk2-translate.exe", "~\\Downloads\\vesk2-translate.exe"},
        {L"c:\\users\\张三\\Desktop\\a b\\x.exe", "~\\Desktop\\a b\\x.exe"},
        {L"C:\\Users\\张三四\\x.exe", "C:\\Users\\张三四\\x.exe"},
        {L"C:\\Windows\\System32\\kernel32.dll", "C:\\Windows\\System32\\kernel32.dll"},
        {L"C:\\Users\\张三", "C:\\Users\\张三"},
    };
#else
    const fs::path home = "/home/张三";
    const struct {
        fs::path file;
        const char* reported;
    } cases[] = {
        {"/home/张三/下载/vesk2", "~/下载/vesk2"},
        {"/home/张三四/vesk2", "/home/张三四/vesk2"},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6"},
        {"linux-vdso.so.1", "linux-vdso.so.1"},
    };
#endif
    // On Windows the home folder matches regardless of case, and only whole folder names count, so
    // "张三四" is not under "张三". The home folder itself is given whole; only paths below it become
    // "~".
    for (const auto& c : cases) {
        EXPECT_EQ(reportedModulePath(c.file, home), c.reported);
        // Without a known home, every path is given whole.
        const auto whole = c.file.u8string();
        // The expected text is the path's UTF-8 bytes, copied out of the u8string.
        EXPECT_EQ(reportedModulePath(c.file, {}), std::string(whole.begin(), whole.end()));
    }
    // A home given with a trailing separator is the same folder.
    EXPECT_EQ(
        reportedModulePath(cases[0].file, fs::path(home.native() + fs::path::preferred_separator)),
        cases[0].reported);
}

#ifndef _WIN32
// Runs on non-Windows systems only, where every entry should be an ELF image with a hex address
// and a non-zero size, and this test binary should appear under its absolute or "~" path.
TEST(ModuleList, ListsThisProgramByItsPath) {
    const auto images = loadedModules();
    ASSERT_TRUE(images.is_array());
    bool foundSelf = false;
    for (const auto& image : images) {
        const auto file = image.value("code_file", std::string());
        EXPECT_FALSE(file.empty());
        EXPECT_EQ(image["type"], "elf");
        EXPECT_EQ(image["image_addr"].get<std::string>().rfind("0x", 0), 0u);
        EXPECT_GT(image["image_size"].get<std::uint64_t>(), 0u);
        if (file.ends_with("/telemetry_tests")) {
            foundSelf = true;
            EXPECT_TRUE(file.front() == '/' || file.starts_with("~/")) << file;
            // Our toolchain links with a GNU build id.
            ASSERT_TRUE(image.contains("code_id"));
            // 32 hex digits are at least 16 bytes of build id.
            EXPECT_GE(image["code_id"].get<std::string>().size(), 32u);
        }
    }
    EXPECT_TRUE(foundSelf);
}
#endif

}  // namespace
}  // namespace telemetry
