#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "translation/ProcessGuard.h"

namespace fs = std::filesystem;

namespace {

TEST(ProcessGuard, GameNameRule) {
    struct Case {
        const char* name;
        bool game;
    };
    const Case cases[] = {
        {"VESK2.exe", true},
        {"vesk2.EXE", true},
        {"Vesk2.Exe", true},
        {"VESK2.exe.bak", false},
        {"VESK2-Win64-Shipping.exe", false},
        {"XVESK2.exe", false},
        {"VESK2", false},
        {"VESK2.ex", false},
        {"VESK2 .exe", false},
        {"", false},
        {"VESK2.\xC3\xA9xe", false},  // a non-ASCII letter does not fold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translation::isGameProcessName(c.name), c.game) << c.name;
    }
}

// A /proc of our own: one folder per process with exe (a link), cmdline and comm.
class FakeProc {
public:
    explicit FakeProc(const fs::path& root) : root_(root) { fs::create_directories(root_); }

    void add(int pid, const std::string& exe, const std::vector<std::string>& argv,
             const std::string& comm) {
        const fs::path folder = root_ / std::to_string(pid);
        fs::create_directories(folder);
        if (!exe.empty()) {
            fs::create_symlink(exe, folder / "exe");
        }
        std::string cmdline;
        for (const auto& arg : argv) {
            cmdline += arg;
            cmdline += '\0';
        }
        testsupport::writeFile(folder / "cmdline", cmdline);
        testsupport::writeFile(folder / "comm", comm + "\n");
    }

    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

TEST(ProcessGuard, ScansTheProcessList) {
    testsupport::ScratchFolder scratch;
    struct Case {
        const char* what;
        std::string exe;
        std::vector<std::string> argv;
        std::string comm;
        translation::Result expected;
    };
    const Case cases[] = {
        {"native program",
         "/opt/game/VESK2.exe",
         {"./VESK2.exe"},
         "VESK2.exe",
         translation::Result::GameRunning},
        {"native program, other case",
         "/opt/game/vesk2.EXE",
         {"x"},
         "x",
         translation::Result::GameRunning},
        {"native program with another argv[0]",
         "/usr/bin/sleep",
         {"VESK2.exe"},
         "VESK2.exe",
         translation::Result::Success},
        {"Proton",
         "/steam/proton/files/bin/wine64-preloader",
         {"Z:\\home\\u\\steamapps\\common\\VESK2\\VESK2.exe", "-dx12"},
         "VESK2.exe",
         translation::Result::GameRunning},
        {"Wine, start.exe /exec",
         "/usr/lib/wine/wine64",
         {"C:\\windows\\command\\start.exe", "/exec", "C:\\Games\\VESK2.exe"},
         "start.exe",
         translation::Result::GameRunning},
        {"Wine helper",
         "/usr/lib/wine/wine64-preloader",
         {"C:\\windows\\system32\\services.exe"},
         "services.exe",
         translation::Result::Success},
        {"shipping build",
         "/usr/bin/wine",
         {"C:\\G\\VESK2-Win64-Shipping.exe"},
         "VESK2-Win64-Shi",
         translation::Result::Success},
        {"comm only (exe and cmdline unreadable)",
         "",
         {},
         "VESK2.exe",
         translation::Result::GameRunning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = scratch.path() / c.what;
        FakeProc proc(root);
        proc.add(1, "/sbin/init", {"/sbin/init"}, "init");
        proc.add(4321, c.exe, c.argv, c.comm);
        EXPECT_EQ(translation::checkGameProcess(root), c.expected);
    }
}

TEST(ProcessGuard, UnreadableProcessListFails) {
    testsupport::ScratchFolder scratch;
    EXPECT_EQ(translation::checkGameProcess(scratch.path() / "no-proc"),
              translation::Result::ProcessCheckFailed);
}

TEST(ProcessGuard, RealProcessListIsReadable) {
    // Whatever else runs on this machine, the list itself must be readable.
    EXPECT_NE(translation::checkGameProcess(), translation::Result::ProcessCheckFailed);
}

}  // namespace
