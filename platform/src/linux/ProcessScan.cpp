#include "platform/ProcessScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/UniqueFd.h"
#include "portable/AsciiText.h"

namespace platform {
namespace {

// The kernel keeps at most 15 bytes of a process's name in comm (TASK_COMM_LEN - 1).
constexpr std::size_t kCommLength = 15;

constexpr std::array<std::string_view, 4> kWineLoaders = {"wine", "wine64", "wine-preloader",
                                                          "wine64-preloader"};

std::string lastElement(std::string_view path, std::string_view separators) {
    const auto cut = path.find_last_of(separators);
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

enum class ReadStatus { Ok, Gone, Unreadable };

ReadStatus classify(int error) {
    return error == ENOENT || error == ESRCH ? ReadStatus::Gone : ReadStatus::Unreadable;
}

// Reads a small /proc file whole. cmdline can be long; 64 KiB is far more than argv[0]
// and the two words after it need.
ReadStatus readProcFile(int folder, const char* name, std::string& out) {
    out.clear();
    const UniqueFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return classify(errno);
    }
    char buffer[4096];
    ReadStatus status = ReadStatus::Ok;
    while (out.size() < 65536) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            status = classify(errno);
            break;
        }
        if (got == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return status;
}

ReadStatus readLink(int folder, const char* name, std::string& out) {
    out.clear();
    char buffer[4096];
    const ssize_t got = ::readlinkat(folder, name, buffer, sizeof buffer);
    if (got < 0) {
        return classify(errno);
    }
    out.assign(buffer, static_cast<std::size_t>(got));
    return ReadStatus::Ok;
}

std::vector<std::string> splitArguments(const std::string& cmdline) {
    std::vector<std::string> argv;
    std::size_t start = 0;
    while (start < cmdline.size()) {
        const auto end = cmdline.find('\0', start);
        if (end == std::string::npos) {
            argv.push_back(cmdline.substr(start));
            break;
        }
        argv.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

bool isAllDigits(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// Rule 1 alone: the program's name from the target of /proc/PID/exe, or empty when that
// names a Wine loader (or nothing).
std::string nameFromExe(std::string_view target) {
    // A program whose file was replaced or removed while it runs.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) {
        target.remove_suffix(kDeleted.size());
    }
    std::string name = lastElement(target, "/");
    const bool wine =
        std::find(kWineLoaders.begin(), kWineLoaders.end(), name) != kWineLoaders.end();
    return wine ? std::string() : name;
}

// True when /proc/PID/stat says the process has exited and waits to be reaped (Z) or is
// being torn down (X). Such a process runs no program any more; its exe link is gone, but
// its comm still holds the old name. The state follows the last ")" of the line, since
// the name in parentheses may itself hold ") ".
bool hasExited(const std::string& stat) {
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return false;
    }
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

std::string programName(const std::string& exeTarget, const std::vector<std::string>& argv,
                        const std::string& comm) {
    if (std::string name = nameFromExe(exeTarget); !name.empty()) {
        return name;
    }
    if (!argv.empty() && !argv[0].empty()) {
        std::string name = lastElement(argv[0], "/\\");
        if (portable::equalsIgnoringAsciiCase(name, "start.exe") && argv.size() >= 3 &&
            portable::equalsIgnoringAsciiCase(argv[1], "/exec")) {
            name = lastElement(argv[2], "/\\");
        }
        if (!name.empty()) {
            return name;
        }
    }
    if (!comm.empty() && comm.size() < kCommLength) {
        return comm;
    }
    return {};
}

std::optional<std::vector<RunningProgram>> scanRunningPrograms(
    const std::filesystem::path& procRoot) {
    DIR* proc = ::opendir(procRoot.c_str());
    if (proc == nullptr) {
        return std::nullopt;
    }
    std::vector<RunningProgram> programs;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(proc);
        if (item == nullptr) {
            failed = errno != 0;
            break;
        }
        if (!isAllDigits(item->d_name)) {
            continue;
        }
        // Paths relative to /proc itself: one system call per process for the usual case.
        const int procFd = ::dirfd(proc);
        const std::string pid = item->d_name;
        std::string exe, cmdline, comm;
        const auto exeStatus = readLink(procFd, (pid + "/exe").c_str(), exe);
        // Most processes are named by their exe alone; the other files are read only when
        // it does not tell (a Wine loader, a kernel thread, or no access).
        if (std::string name = nameFromExe(exe); exeStatus == ReadStatus::Ok && !name.empty()) {
            programs.push_back({std::atoi(pid.c_str()), std::move(name)});
            continue;
        }
        const auto cmdlineStatus = readProcFile(procFd, (pid + "/cmdline").c_str(), cmdline);
        const auto commStatus = readProcFile(procFd, (pid + "/comm").c_str(), comm);
        if (exeStatus == ReadStatus::Gone && cmdlineStatus == ReadStatus::Gone) {
            continue;  // the process ended mid-scan
        }
        // A zombie's exe cannot be read either, so it always comes this way.
        std::string stat;
        const auto statStatus = readProcFile(procFd, (pid + "/stat").c_str(), stat);
        if (statStatus == ReadStatus::Ok && hasExited(stat)) {
            continue;
        }
        if (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        if (commStatus != ReadStatus::Ok) {
            comm.clear();
        }
        std::string name = programName(exe, splitArguments(cmdline), comm);
        if (!name.empty()) {
            programs.push_back({std::atoi(pid.c_str()), std::move(name)});
        }
    }
    ::closedir(proc);
    if (failed) {
        return std::nullopt;
    }
    return programs;
}

std::optional<std::vector<RunningProgram>> scanRunningPrograms() {
    return scanRunningPrograms("/proc");
}

}  // namespace platform
