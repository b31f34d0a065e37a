#include <gtest/gtest.h>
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

TEST(ProcessScan, MissingProcessListIsAFailure) {
    EXPECT_FALSE(platform::scanRunningPrograms("/nonexistent-proc").has_value());
}

}  // namespace
