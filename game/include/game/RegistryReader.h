#pragma once

// Reading string values from the registry of a Wine prefix, which Wine keeps as text
// files: HKEY_LOCAL_MACHINE in system.reg, HKEY_CURRENT_USER in user.reg.
//
// Names of keys and values are matched without regard to ASCII letter case. Both string
// types are readable (REG_SZ and REG_EXPAND_SZ, quoted or as UTF-16LE hex data); an
// expandable string is returned unexpanded. The text ends at its first NUL.
//
// The 32-bit view (kKeyWow64_32Key): in system.reg of a win64 prefix a key under
// "Software" is read from its "Software\Wow6432Node" twin; user.reg has one view, so there
// the plain key is read whatever the flag says. Values that wineserver has not yet written to disk
// are not seen.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "game/RegistryRoot.h"

namespace game {

// The value of `valueName` (empty for the key's default value) of `subKey` (components
// separated by "\"), as UTF-8, in the prefix named by winePrefix(). Empty on any failure:
// no prefix, missing or malformed file, missing key or value, a value that is no string or
// is not valid text.
std::string readRegistryString(RegistryRoot root, std::string_view subKey,
                               std::string_view valueName, std::uint32_t extraAccess);

// The same for the prefix at `prefix`.
std::string readRegistryString(const std::filesystem::path& prefix, RegistryRoot root,
                               std::string_view subKey, std::string_view valueName,
                               std::uint32_t extraAccess);

}  // namespace game
