/*
 * Lists every ELF object loaded in the process as a JSON array of image entries, using
 * dl_iterate_phdr with addModule as the callback. A Listing carries the growing array and the home
 * folder through the callback's data pointer. For each object, addModule takes the address span
 * from the PT_LOAD segments and the path from fileOf. It adds code and debug ids only when
 * buildIdOf finds a GNU build-id note in memory.
 */
#include "ModuleList.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "platform/UserFolders.h"

namespace telemetry {

namespace {

// Rounds up to a multiple of 4, the padding of note names and descriptors: 5 gives 8, 4 stays 4.
std::size_t alignNote(std::size_t size) {
    return (size + 3) & ~std::size_t{3};
}

// The GNU build id from the module's PT_NOTE segments, read from memory.
std::vector<std::uint8_t> buildIdOf(const dl_phdr_info& info) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const auto& header = info.dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        // p_vaddr is relative to the load base, so adding dlpi_addr gives the note's address in
        // memory.
        const auto* cursor = reinterpret_cast<const std::uint8_t*>(info.dlpi_addr + header.p_vaddr);
        std::size_t left = header.p_memsz;
        while (left >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, cursor, sizeof note);
            const std::size_t nameSize = alignNote(note.n_namesz);
            const std::size_t descSize = alignNote(note.n_descsz);
            const std::size_t total = sizeof note + nameSize + descSize;
            // A note that runs past the segment ends this segment's scan; later PT_NOTE segments
            // are still searched.
            if (total > left) {
                break;
            }
            const auto* name = cursor + sizeof note;
            // A size of 4 is "GNU" plus its terminating NUL.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0) {
                const auto* desc = name + nameSize;
                // Only n_descsz bytes are returned, without the padding.
                return {desc, desc + note.n_descsz};
            }
            cursor += total;
            left -= total;
        }
    }
    return {};
}

// The modules' paths are named relative to this folder when they lie below it.
struct Listing {
    nlohmann::json images = nlohmann::json::array();
    std::filesystem::path home = platform::homeFolder();
};

std::filesystem::path fileOf(const char* loadedName) {
    // An empty or null name falls back to the executable's link; if reading it fails, the path
    // stays empty.
    std::string path = loadedName != nullptr ? loadedName : "";
    if (path.empty()) {
        // The main program is listed without a name.
        std::error_code error;
        path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    }
    return path;
}

int addModule(dl_phdr_info* info, std::size_t, void* data) {
    auto& listing = *static_cast<Listing*>(data);
    // For example, segments at 0x0 (size 0x1000) and 0x2000 (size 0x500) give low 0 and high
    // 0x2500, so the size is 0x2500.
    std::uintptr_t low = std::numeric_limits<std::uintptr_t>::max();
    std::uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            low = std::min<std::uintptr_t>(low, header.p_vaddr);
            high = std::max<std::uintptr_t>(high, header.p_vaddr + header.p_memsz);
        }
    }
    // An object with no PT_LOAD segment keeps low above high and is skipped.
    if (high <= low) {
        return 0;
    }
    nlohmann::json image = {
        {"type", "elf"},
        {"code_file", reportedModulePath(fileOf(info->dlpi_name), listing.home)},
        {"image_addr", addressText(info->dlpi_addr + low)},
        {"image_size", high - low},
    };
    const auto buildId = buildIdOf(*info);
    if (!buildId.empty()) {
        image["code_id"] = hexText(buildId);
        image["debug_id"] = debugIdFromBuildId(buildId);
    }
    listing.images.push_back(std::move(image));
    // Returning 0 lets dl_iterate_phdr go on to the next object.
    return 0;
}

}  // namespace

nlohmann::json loadedModules() {
    Listing listing;
    ::dl_iterate_phdr(addModule, &listing);
    return std::move(listing.images);
}

}  // namespace telemetry
