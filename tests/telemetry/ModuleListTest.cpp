#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ModuleList.h"

namespace telemetry {
namespace {

TEST(ModuleList, DebugIdIsLittleEndianGuidOfBuildId) {
    const std::vector<std::uint8_t> buildId = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                               0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                                               0xee, 0xff, 0x10, 0x20, 0x30, 0x40};
    EXPECT_EQ(debugIdFromBuildId(buildId), "33221100-5544-7766-8899-aabbccddeeff");
    const std::vector<std::uint8_t> shortId = {0x01, 0x02};
    EXPECT_EQ(debugIdFromBuildId(shortId), "00000201-0000-0000-0000-000000000000");
}

TEST(ModuleList, ListsThisProgramWithoutFolders) {
    const auto images = loadedModules();
    ASSERT_TRUE(images.is_array());
    bool foundSelf = false;
    for (const auto& image : images) {
        const auto file = image.value("code_file", std::string());
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
        EXPECT_EQ(image["type"], "elf");
        EXPECT_EQ(image["image_addr"].get<std::string>().rfind("0x", 0), 0u);
        EXPECT_GT(image["image_size"].get<std::uint64_t>(), 0u);
        if (file == "telemetry_tests") {
            foundSelf = true;
            // Our toolchain links with a GNU build id.
            ASSERT_TRUE(image.contains("code_id"));
            EXPECT_GE(image["code_id"].get<std::string>().size(), 32u);
        }
    }
    EXPECT_TRUE(foundSelf);
}

}  // namespace
}  // namespace telemetry
