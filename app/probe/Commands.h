#pragma once

// vesk2-probe: a read-only command for support and scripting. Each subsystem contributes
// its commands through one function below; ProbeMain.cpp only dispatches.

#include <string>
#include <string_view>
#include <vector>

namespace probe {

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;     // success, accepted, found
inline constexpr int kExitNo = 1;     // failure, refused, not found
inline constexpr int kExitUsage = 2;  // the command line was wrong
inline constexpr int kExitError = 3;  // the question could not be answered (e.g. no process list)

struct Command {
    std::string_view name;     // the word on the command line, e.g. "check-archive"
    std::string_view usage;    // the arguments, e.g. "FILE"
    std::string_view summary;  // one line for --help
    // Runs the command with the arguments after its name. Prints one clear line (or a
    // short report) to stdout, problems to stderr, and returns one of the codes above.
    int (*run)(const std::vector<std::string>& args);
};

std::vector<Command> translationCommands();
std::vector<Command> gameCommands();
std::vector<Command> remoteCommands();

}  // namespace probe
