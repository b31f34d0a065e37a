/*
 * Lists the modules loaded in this process as JSON image records. moduleHandles enumerates the
 * module handles, growing its buffer as needed. loadedModules asks Windows for each module's base
 * and size, skips any whose information cannot be read or is empty, and passes them, with the file
 * path from fileOf, to describeModule. describeModule records the path as reportedModulePath
 * shapes it against the home folder, then adds whatever PE identity readPeIdentity finds in the
 * mapped image bytes.
 */
#include "ModuleList.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <filesystem>
#include <vector>

#include "platform/PathText.h"
#include "platform/UserFolders.h"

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
        // needed is the byte count of all handles. When it fits, the vector is cut to that many
        // handles: for example, 40 modules on 64-bit need 320 bytes, so 40 are kept.
        if (needed <= bytes) {
            modules.resize(needed / sizeof(HMODULE));
            return modules;
        }
        modules.resize(needed / sizeof(HMODULE) + 16);  // more were loaded meanwhile
    }
    // After four tries that each came up short, no list is returned.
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
        // A length equal to the buffer size means the name was cut off, so only a shorter length
        // proves that the whole path fit.
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);  // cut short: try a larger buffer
    }
}

}  // namespace

nlohmann::json describeModule(const std::filesystem::path& file, const void* base, std::size_t size,
                              const std::filesystem::path& home) {
    nlohmann::json image = {
        {"type", "pe"},
        {"code_file", reportedModulePath(file, home)},
        {"image_addr", addressText(reinterpret_cast<std::uintptr_t>(base))},
        {"image_size", size},
    };
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(base), size);
    if (const auto identity = readPeIdentity(bytes)) {
        image["code_id"] = identity->codeId;
        // debug_file is only written when a debug_id is present.
        if (!identity->debugId.empty()) {
            image["debug_id"] = identity->debugId;
            if (!identity->debugFile.empty()) {
                image["debug_file"] = identity->debugFile;
            }
        }
    }
    return image;
}

nlohmann::json loadedModules() {
    const std::filesystem::path home = platform::homeFolder();
    nlohmann::json images = nlohmann::json::array();
    for (const HMODULE module : moduleHandles()) {
        MODULEINFO info{};
        if (!::GetModuleInformation(::GetCurrentProcess(), module, &info, sizeof info) ||
            info.lpBaseOfDll == nullptr || info.SizeOfImage == 0) {
            continue;
        }
        images.push_back(describeModule(fileOf(module), info.lpBaseOfDll, info.SizeOfImage, home));
    }
    return images;
}

}  // namespace telemetry
