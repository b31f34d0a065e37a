#pragma once

// The per-user folders of the XDG base-directory rules, as the settings store and game
// discovery need them. Only the environment is consulted: a value that is missing or not
// absolute counts as unknown.

#include <filesystem>

namespace platform {

// $HOME when it is set and absolute; an empty path otherwise.
std::filesystem::path homeFolder();

// The folder for per-user application data: $XDG_DATA_HOME when it is absolute, else
// $HOME/.local/share; an empty path when neither can be had. It may not exist yet.
std::filesystem::path localDataFolder();

}  // namespace platform
