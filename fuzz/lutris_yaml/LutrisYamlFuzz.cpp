// Lutris' settings (YAML) with any bytes as a game's record, as system.yml and as the Wine
// runner's settings, read alone and through the Wine prefix search.
//
// Oracle: the search's prefixes are absolute Wine prefixes, each listed once
// (ManagerHome.h); sanitizers and the parsers' depth limits do the rest.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ManagerHome.h"
#include "ManagerRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)game::records::lutrisGame(bytes);
    (void)game::records::lutrisGamePath(bytes);

    const auto& scratch = fuzz::scratch();
    const auto settings = fuzz::kHome / ".config" / "lutris";
    scratch.write(settings / "games" / "vesk2-quilla-1.yml", bytes);
    scratch.write(settings / "system.yml", bytes);
    scratch.write(settings / "runners" / "wine.yml", bytes);
    fuzz::searchManagerHome();
    return 0;
}
