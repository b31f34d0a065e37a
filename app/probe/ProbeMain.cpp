#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "ProbeText.h"
#include "remote/AppVersion.h"

namespace {

std::vector<probe::Command> allCommands() {
    std::vector<probe::Command> all;
    for (auto part : {probe::translationCommands, probe::gameCommands, probe::remoteCommands}) {
        auto commands = part();
        all.insert(all.end(), commands.begin(), commands.end());
    }
    return all;
}

void printHelp(std::FILE* out, const std::vector<probe::Command>& commands) {
    std::fprintf(out,
                 "usage: vesk2-probe COMMAND [ARGS...]\n"
                 "       vesk2-probe --version\n"
                 "Read-only checks of the VESK2 localisation tool's view of this machine.\n"
                 "Exit status: 0 success or found, 1 failure or not found, 2 usage error,\n"
                 "3 the question could not be answered.\n\n"
                 "commands:\n");
    for (const auto& command : commands) {
        const std::string head = std::string(command.name) + (command.usage.empty() ? "" : " ") +
                                 std::string(command.usage);
        std::fprintf(out, "  %-28s %.*s\n", head.c_str(), static_cast<int>(command.summary.size()),
                     command.summary.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const probe::Utf8Console console;
    const auto commands = allCommands();
    const std::vector<std::string> arguments = probe::utf8Arguments(argc, argv);
    if (arguments.empty()) {
        printHelp(stderr, commands);
        return probe::kExitUsage;
    }
    const std::string& name = arguments.front();
    if (name == "--help" || name == "-h" || name == "help") {
        printHelp(stdout, commands);
        return probe::kExitOk;
    }
    if (name == "--version") {
        std::printf("vesk2-probe %.*s\n", static_cast<int>(boosters::kAppVersion.size()),
                    boosters::kAppVersion.data());
        return probe::kExitOk;
    }
    for (const auto& command : commands) {
        if (command.name == name) {
            return command.run(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        }
    }
    std::fprintf(stderr, "vesk2-probe: unknown command '%s' (try --help)\n", name.c_str());
    return probe::kExitUsage;
}
