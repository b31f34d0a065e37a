#pragma once

// The process guard: is the game running right now?

#include <filesystem>
#include <string_view>

#include "translation/Result.h"

namespace translation {

// The game's executable file name.
inline constexpr std::string_view kGameProcessName = "VESK2.exe";

// Success when no running program is named VESK2.exe, GameRunning when one is, and
// ProcessCheckFailed when the process list cannot be read. Programs under Wine or Proton
// are named by their Windows executable (see platform::scanRunningPrograms). Callable from
// any thread.
Result checkGameProcess();

#ifndef _WIN32
// The same over the process list under `procRoot` instead of /proc, for tests.
Result checkGameProcess(const std::filesystem::path& procRoot);
#endif

// True when `name` is the game's executable file name: the whole name, ignoring the case
// of ASCII letters only ("vesk2.EXE" is the game, "VESK2.exe.bak" is not).
bool isGameProcessName(std::string_view name);

}  // namespace translation
