#pragma once

// The two registry roots that discovery reads, and the access flag for the 32-bit view.

#include <cstdint>

namespace game {

enum class RegistryRoot {
    LocalMachine,
    CurrentUser,
};

// Access flag asking for the 32-bit registry view (the Windows value of KEY_WOW64_32KEY).
inline constexpr std::uint32_t kKeyWow64_32Key = 0x0200;

}  // namespace game
