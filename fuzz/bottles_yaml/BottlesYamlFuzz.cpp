// Bottles' settings (YAML) with any bytes as data.yml and as a bottle's placeholder.yml,
// read alone and through the Wine prefix search.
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
    (void)game::records::bottlesCustomPath(bytes);
    (void)game::records::bottlesPlaceholderPath(bytes);

    const auto& scratch = fuzz::scratch();
    const auto base = fuzz::kHome / ".local" / "share" / "bottles";
    scratch.write(base / "data.yml", bytes);
    scratch.write(base / "bottles" / "VESK2" / "placeholder.yml", bytes);
    fuzz::searchManagerHome();
    return 0;
}
