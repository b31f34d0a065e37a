#include "translation/ProcessGuard.h"

#include "platform/ProcessScan.h"

namespace translation {

bool isGameProcessName(std::string_view name) {
    if (name.size() != kGameProcessName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char a = name[i];
        char b = kGameProcessName[i];
        // Only ASCII letters fold; bytes of other characters compare exactly.
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

namespace {

Result checkPrograms(const std::optional<std::vector<platform::RunningProgram>>& programs) {
    if (!programs) {
        return Result::ProcessCheckFailed;
    }
    for (const auto& program : *programs) {
        if (isGameProcessName(program.name)) {
            return Result::GameRunning;
        }
    }
    return Result::Success;
}

}  // namespace

#ifndef _WIN32
Result checkGameProcess(const std::filesystem::path& procRoot) {
    return checkPrograms(platform::scanRunningPrograms(procRoot));
}
#endif

Result checkGameProcess() {
    try {
        return checkPrograms(platform::scanRunningPrograms());
    } catch (...) {
        return Result::ProcessCheckFailed;  // out of memory while listing
    }
}

}  // namespace translation
