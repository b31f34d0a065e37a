// Heroic's settings (JSON) with any bytes as config.json and as a game's record
// GamesConfig/Quilla.json, read alone and through the Wine prefix search.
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
    (void)game::records::heroicSettings(bytes);
    (void)game::records::heroicGamePrefix(bytes, "Quilla");

    const auto& scratch = fuzz::scratch();
    const auto folder = fuzz::kHome / ".config" / "heroic";
    scratch.write(folder / "config.json", bytes);
    scratch.write(folder / "GamesConfig" / "Quilla.json", bytes);
    fuzz::searchManagerHome();
    return 0;
}
