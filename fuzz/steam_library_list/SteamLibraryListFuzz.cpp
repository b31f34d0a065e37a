// Steam's library list reader with any bytes as steamapps/libraryfolders.vdf.
//
// Oracle: the root comes first, and every library taken from the list is absolute.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Check.h"
#include "ScratchFolder.h"
#include "game/SteamDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto& scratch = fuzz::scratch();
    scratch.write("steamapps/libraryfolders.vdf", bytes);

    const auto libraries = game::steamLibraryCandidates(scratch.path());
    FUZZ_CHECK(!libraries.empty());
    FUZZ_CHECK(libraries.front() == scratch.path());
    for (const auto& library : libraries) {
        FUZZ_CHECK(library.is_absolute());
    }
    return 0;
}
