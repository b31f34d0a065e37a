#pragma once

#include <cstdint>

namespace game {

// The game's distributions. Stored as a 32-bit integer; any value other than Steam (0)
// counts as Quilla wherever an edition selects something. Never persisted.
enum class GameEdition : std::int32_t {
    Steam = 0,
    Quilla = 1,
};

}  // namespace game
