#pragma once

// Reading string values from the registry of the running Windows (Windows only).

#include <cstdint>
#include <string>
#include <string_view>

#include "game/RegistryRoot.h"

namespace game {

// The value `valueName` (empty for the key's default value) of `subKey` under `root`, with
// the key opened for querying values plus `extraAccess` (0 or kKeyWow64_32Key). Only string
// values count: REG_SZ, and REG_EXPAND_SZ, which comes back with its environment references
// expanded. The text ends at its first NUL. Empty on any failure: a missing key or value,
// another type, a value shorter than one character, or one that grew between the size
// query and the read.
std::wstring readRegistryString(RegistryRoot root, std::wstring_view subKey,
                                std::wstring_view valueName, std::uint32_t extraAccess);

}  // namespace game
