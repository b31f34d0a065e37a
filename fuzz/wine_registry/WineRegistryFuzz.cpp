// The Wine registry file reader with any bytes as system.reg and user.reg, looking up the
// value the launcher discovery reads, in both views and both roots.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ScratchFolder.h"
#include "game/RegistryReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto& scratch = fuzz::scratch();
    scratch.write("system.reg", bytes);
    scratch.write("user.reg", bytes);

    constexpr std::string_view kKey = "SOFTWARE\\dremix\\V2_WW_L_GA_QUILLA";
    for (const auto root : {game::RegistryRoot::LocalMachine, game::RegistryRoot::CurrentUser}) {
        for (const std::uint32_t access : {std::uint32_t{0}, game::kKeyWow64_32Key}) {
            (void)game::readRegistryString(scratch.path(), root, kKey, "BaseDir", access);
            (void)game::readRegistryString(scratch.path(), root, kKey, "", access);
        }
    }
    return 0;
}
