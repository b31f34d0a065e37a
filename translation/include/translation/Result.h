#pragma once

#include <cstdint>
#include <string_view>

namespace translation {

// The outcome of one install or restore run, and of the process guard (which answers with
// the first three values only). The numbers are fixed: the window maps them to texts, and
// values are only ever added at the end.
enum class Result : std::int32_t {
    Success = 0,              // done; the run's backup folder is gone
    GameRunning = 1,          // a process named VESK2.exe runs
    ProcessCheckFailed = 2,   // the list of running processes cannot be read
    InvalidGamePath = 3,      // the folder is not accepted by normalizeGameDirectory
    ArchiveFailed = 4,        // the payload archive does not yield both payload files
    FileOperationFailed = 5,  // a file-system step failed; the folder is as before
    RollbackFailed = 6,       // a step and an undo step failed; the backup folder stays
    OperationBusy = 7,        // another run holds the operation lock
    // A file-system step failed for one of the three causes a player can remove; as with
    // FileOperationFailed the folder is as before.
    NotEnoughSpace = 8,  // the game folder's disk lacks room for the staged files
    AccessDenied = 9,    // the game folder, or a file in it, may not be written
    FileInUse = 10,      // another program holds a payload file open
};

// The enumerator's name, for diagnostics ("Success", "GameRunning", ...); "Unknown" for a
// value outside the table.
std::string_view resultName(Result result);

}  // namespace translation
