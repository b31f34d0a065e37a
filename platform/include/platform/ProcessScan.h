#pragma once

// The running processes of the system and the file names of the programs they run. On
// Windows they come from a process snapshot (each entry's executable file name). On Linux
// they are read from /proc; under Wine or Proton /proc/PID/exe names the Wine loader, so the Windows
// program's name is taken from its command line instead.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RunningProgram {
    int pid = 0;
    // The bare file name of the program, e.g. "bash" or "Game.exe"; never a path.
    std::string name;
};

// Lists every process of the system that can be named; nothing when the list itself cannot
// be read.
std::optional<std::vector<RunningProgram>> scanRunningPrograms();

#ifndef _WIN32
// Lists every process that can be named, in /proc order. Returns nothing when the process
// list itself cannot be read; a process that ends during the scan is skipped, and so is
// one that has exited but is not yet reaped (a zombie, state Z or X in /proc/PID/stat).
//
// How a process is named, first rule that applies:
//   1. /proc/PID/exe readable and not a Wine loader: the last element of its target.
//   2. argv[0] (from /proc/PID/cmdline) non-empty: its last element, splitting at "/" and
//      "\"; for "start.exe /exec PROGRAM ..." the program after "/exec" is taken.
//   3. /proc/PID/comm shorter than 15 bytes (so the kernel did not cut it): as it is.
//   4. Otherwise the process is left out.
// `procRoot` is for tests, which build a small /proc of their own.
std::optional<std::vector<RunningProgram>> scanRunningPrograms(
    const std::filesystem::path& procRoot);

// The rules above for one process, from what /proc said about it; a missing piece is an
// empty string (and empty argv). Returns an empty name when the process cannot be named.
std::string programName(const std::string& exeTarget, const std::vector<std::string>& argv,
                        const std::string& comm);
#endif

}  // namespace platform
