#include "ModuleList.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <filesystem>
#include <vector>

#include "platform/PathText.h"

namespace telemetry {

namespace {

// The modules of this process; empty when they cannot be listed.
std::vector<HMODULE> moduleHandles() {
    const HANDLE process = ::GetCurrentProcess();
    std::vector<HMODULE> modules(256);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        DWORD needed = 0;
        if (!::EnumProcessModules(process, modules.data(), bytes, &needed)) {
            return {};
        }
        if (needed <= bytes) {
            modules.resize(needed / sizeof(HMODULE));
            return modules;
        }
        modules.resize(needed / sizeof(HMODULE) + 16);  // more were loaded meanwhile
    }
    return {};
}

std::filesystem::path fileOf(HMODULE module) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);  // cut short: try a larger buffer
    }
}

}  // namespace

nlohmann::json loadedModules() {
    nlohmann::json images = nlohmann::json::array();
    for (const HMODULE module : moduleHandles()) {
        MODULEINFO info{};
        if (!::GetModuleInformation(::GetCurrentProcess(), module, &info, sizeof info) ||
            info.lpBaseOfDll == nullptr || info.SizeOfImage == 0) {
            continue;
        }
        nlohmann::json image = {
            {"type", "pe"},
            {"code_file", platform::displayPath(fileOf(module).filename())},
            {"image_addr", addressText(reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll))},
            {"image_size", info.SizeOfImage},
        };
        const std::span<const std::uint8_t> bytes(
            static_cast<const std::uint8_t*>(info.lpBaseOfDll), info.SizeOfImage);
        if (const auto identity = readPeIdentity(bytes)) {
            image["code_id"] = identity->codeId;
            if (!identity->debugId.empty()) {
                image["debug_id"] = identity->debugId;
                if (!identity->debugFile.empty()) {
                    image["debug_file"] = identity->debugFile;
                }
            }
        }
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace telemetry
