#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "ModuleList.h"

namespace telemetry {
namespace {

// The entry of the module loaded at `module`, or null.
const nlohmann::json* entryOf(const nlohmann::json& images, HMODULE module) {
    const std::string base = addressText(reinterpret_cast<std::uintptr_t>(module));
    for (const auto& image : images) {
        if (image["image_addr"] == base) {
            return &image;
        }
    }
    return nullptr;
}

TEST(WindowsModuleList, ListsLoadedModulesByTheirPaths) {
    const auto images = loadedModules();
    ASSERT_TRUE(images.is_array());
    for (const auto& image : images) {
        const auto file = image.value("code_file", std::string());
        // A drive or share path, or one below the home folder ("~\\...").
        EXPECT_TRUE(file.size() > 3 &&
                    (file[1] == ':' || file.starts_with("\\\\") || file.starts_with("~\\")))
            << file;
        EXPECT_EQ(image["type"], "pe");
        EXPECT_GT(image["image_size"].get<std::uint64_t>(), 0u);
    }

    // This program, with the identity its own headers give, and its CodeView record (the
    // test program is linked with a build id).
    const HMODULE self = ::GetModuleHandleW(nullptr);
    const auto* ownEntry = entryOf(images, self);
    ASSERT_NE(ownEntry, nullptr);
    EXPECT_TRUE((*ownEntry)["code_file"].get<std::string>().ends_with("\\telemetry_tests.exe"))
        << (*ownEntry)["code_file"];
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(self);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(self) +
                                                               dos->e_lfanew);
    char codeId[17];
    std::snprintf(codeId, sizeof codeId, "%08lX%lx", nt->FileHeader.TimeDateStamp,
                  nt->OptionalHeader.SizeOfImage);
    EXPECT_EQ((*ownEntry)["code_id"], codeId);
    EXPECT_EQ((*ownEntry)["image_size"], nt->OptionalHeader.SizeOfImage);
    ASSERT_TRUE(ownEntry->contains("debug_id"));
    EXPECT_EQ((*ownEntry)["debug_id"].get<std::string>().size(), 36u + 2u);  // GUID, "-1"

    // A system library is there too (Windows spells its names in any case).
    const auto* kernel = entryOf(images, ::GetModuleHandleW(L"kernel32.dll"));
    ASSERT_NE(kernel, nullptr);
    std::string name = (*kernel)["code_file"];
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(name.ends_with("\\system32\\kernel32.dll")) << name;
}

}  // namespace
}  // namespace telemetry
