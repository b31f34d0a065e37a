#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ProcessScan.h"

namespace fs = std::filesystem;

namespace {

TEST(ProcessScan, NamingRules) {
    struct Case {
        const char* what;
        std::string exe;
        std::vector<std::string> argv;
        std::string comm;
        std::string expected;
    };
    const Case cases[] = {
        {"native", "/usr/bin/bash", {"-bash"}, "bash", "bash"},
        {"native, replaced on disk", "/opt/g/VESK2.exe (deleted)", {"x"}, "x", "VESK2.exe"},
        {"Proton path",
         "/p/files/bin/wine64-preloader",
         {"Z:\\home\\u\\Game\\VESK2.exe"},
         "",
         "VESK2.exe"},
        {"Wine, forward slashes", "/usr/bin/wine", {"C:/Games/VESK2.exe"}, "", "VESK2.exe"},
        {"Wine, bare name", "/usr/lib/wine/wine-preloader", {"VESK2.exe"}, "", "VESK2.exe"},
        {"start.exe /exec",
         "/usr/bin/wine64",
         {"C:\\windows\\command\\start.exe", "/EXEC", "Z:\\g\\VESK2.exe", "-x"},
         "",
         "VESK2.exe"},
        {"start.exe without /exec",
         "/usr/bin/wine64",
         {"start.exe", "/unix", "/g/a.exe"},
         "",
         "start.exe"},
        {"exe unreadable: argv[0]", "", {"/opt/game/VESK2.exe"}, "VESK2.exe", "VESK2.exe"},
        {"only comm", "", {}, "kworker/0:1", "kworker/0:1"},
        {"comm possibly cut", "", {}, "VESK2-Win64-Shi", ""},
        {"nothing", "", {}, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::programName(c.exe, c.argv, c.comm), c.expected) << c.what;
    }
}

TEST(ProcessScan, FindsThisProcess) {
    const auto programs = platform::scanRunningPrograms();
    ASSERT_TRUE(programs.has_value());
    const auto self = std::find_if(programs->begin(), programs->end(),
                                   [](const auto& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, programs->end());
    EXPECT_EQ(self->name, fs::read_symlink("/proc/self/exe").filename().string());
}

TEST(ProcessScan, SkipsProcessesThatEnded) {
    const fs::path root = fs::temp_directory_path() / ("vesk2-proc-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "7");  // ended: its files are gone
    fs::create_directories(root / "8");
    fs::create_directories(root / "self");  // not a process folder
    std::ofstream(root / "8/comm") << "sleep\n";
    std::ofstream(root / "8/cmdline") << std::string(
        "sleep\0"
        "5\0",
        8);
    fs::create_symlink("/usr/bin/sleep", root / "8/exe");
    const auto programs = platform::scanRunningPrograms(root);
    fs::remove_all(root);
    ASSERT_TRUE(programs.has_value());
    ASSERT_EQ(programs->size(), 1u);
    EXPECT_EQ((*programs)[0].pid, 8);
    EXPECT_EQ((*programs)[0].name, "sleep");
}

// A process that has exited but was not reaped keeps its comm; it must not be taken for
// the program it ran.
TEST(ProcessScan, SkipsExitedProcessesNotYetReaped) {
    const fs::path root =
        fs::temp_directory_path() / ("vesk2-proc-zombie-" + std::to_string(::getpid()));
    fs::remove_all(root);
    struct Process {
        int pid;
        std::string stat;
        bool listed;
    };
    const Process processes[] = {
        {11, "11 (VESK2.exe) Z 1 11 11 0", false},
        {12, "12 (VESK2.exe) X 1 12 12 0", false},
        {13, "13 (VESK2.exe) S 1 13 13 0", true},
        {14, "14 (a) Z) R 1 14 14 0", true},  // the state follows the last ")"
        {15, "15 (b) R) Z 1 15 15 0", false},
    };
    for (const auto& p : processes) {
        const fs::path folder = root / std::to_string(p.pid);
        fs::create_directories(folder);
        std::ofstream(folder / "comm") << "VESK2.exe\n";
        std::ofstream(folder / "cmdline");  // empty, and no exe link, as for a zombie
        std::ofstream(folder / "stat") << p.stat << "\n";
    }
    const auto programs = platform::scanRunningPrograms(root);
    fs::remove_all(root);
    ASSERT_TRUE(programs.has_value());
    for (const auto& p : processes) {
        const bool listed = std::any_of(programs->begin(), programs->end(),
                                        [&](const auto& found) { return found.pid == p.pid; });
        EXPECT_EQ(listed, p.listed) << p.stat;
    }

    // The same with a real child of this process that has exited and is left unreaped.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    const auto live = platform::scanRunningPrograms();
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(live.has_value());
    EXPECT_TRUE(std::none_of(live->begin(), live->end(),
                             [&](const auto& found) { return found.pid == child; }));
}

TEST(ProcessScan, MissingProcessListIsAFailure) {
    EXPECT_FALSE(platform::scanRunningPrograms("/nonexistent-proc").has_value());
}

}  // namespace
