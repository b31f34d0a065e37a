#pragma once

// The Wine prefix in which Windows programs of this user are installed, and the mapping of
// Windows paths onto it.

#include <filesystem>
#include <string_view>

namespace game {

// $WINEPREFIX when it is set and absolute, else ~/.wine; empty when neither can be had.
// The folder may not exist.
std::filesystem::path winePrefix();

// The host path for a Windows path such as "C:\Games\VESK2" in `prefix`: the drive letter
// goes through the prefix's dosdevices link ("c:" -> ../drive_c, "z:" -> /), which is
// resolved, and each further component is matched without regard to ASCII letter case,
// the exact spelling first. "/" counts as a separator too, "." and ".." are applied
// lexically, and a trailing separator stays. Empty when the path is not an absolute drive
// path (with or without a leading "\\?\"), the drive is not mapped, or a component does
// not exist.
std::filesystem::path hostPathForWindowsPath(const std::filesystem::path& prefix,
                                             std::string_view windowsPath);

}  // namespace game
