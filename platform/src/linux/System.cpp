#include "platform/System.h"

#include <sys/random.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace platform {
namespace {

struct StatFields {
    char state = '?';
    std::uint64_t startTime = 0;  // clock ticks after boot
};

// The state and start time of /proc/<which>/stat (fields 3 and 22); nothing when the file
// cannot be read, with `missing` set when the process does not exist.
std::optional<StatFields> readStat(const std::string& which, bool& missing) {
    missing = false;
    std::ifstream file("/proc/" + which + "/stat");
    if (!file) {
        missing = errno == ENOENT || errno == ESRCH;
        return std::nullopt;
    }
    std::string line;
    std::getline(file, line);
    // The name in field 2 may hold spaces and parentheses: the fields go on after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(line.substr(close + 1));
    StatFields fields;
    rest >> fields.state;
    std::string skipped;
    for (int field = 4; field < 22 && rest; ++field) {
        rest >> skipped;
    }
    if (!(rest >> fields.startTime)) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace

std::uint64_t ownStartTime() {
    bool missing = false;
    const auto fields = readStat("self", missing);
    return fields ? fields->startTime : 0;
}

ProcessPresence processPresence(std::uint32_t pid, std::uint64_t startTime) {
    bool missing = false;
    const auto fields = readStat(std::to_string(pid), missing);
    if (!fields) {
        return missing ? ProcessPresence::Gone : ProcessPresence::Unknown;
    }
    if (fields->state == 'Z' || fields->state == 'X' || fields->startTime != startTime) {
        return ProcessPresence::Gone;  // exited, or the id now names another process
    }
    return ProcessPresence::Running;
}

std::uint32_t processId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint64_t tickCountMs() {
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

bool fillRandom(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

SystemDescription systemDescription() {
    utsname names{};
    if (::uname(&names) != 0) {
        return {"Linux", {}, {}, {}};
    }
    return {names.sysname, names.release, names.version, names.machine};
}

}  // namespace platform
