// vesk2-probe.exe as a user runs it: wide arguments in, UTF-8 lines and the documented
// exit codes out, Windows paths both ways. The program is named by VESK2_PROBE.

#include <windows.h>

#include <cstdlib>
#include <optional>

#include "FixtureHome.h"
#include "ScratchRegistry.h"
#include "platform/PathText.h"

namespace gametest {
namespace {

// Result of one finished run: the exit code read after the process ended and every byte its stdout
// wrote, in the order read.
struct ProbeRun {
    DWORD exitCode = 0;
    std::string output;  // stdout, as bytes (text mode: lines end in CR LF)
};

// Runs the probe with `arguments` (quoted one by one), its stdout through a pipe.
std::optional<ProbeRun> runProbe(const std::vector<std::wstring>& arguments) {
    const wchar_t* program = _wgetenv(L"VESK2_PROBE");
    if (program == nullptr) {
        return std::nullopt;
    }
    // The program path and each argument are wrapped in double quotes, so a path with a space such
    // as the Steam folder below reaches the probe as one argument.
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
    for (const auto& argument : arguments) {
        commandLine += L" \"" + argument + L"\"";
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // The pipe's handles are created inheritable so the child can take the write end; the read end
    // is then made non-inheritable, so the child holds no copy of it.
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return std::nullopt;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // Inheritance must be on (TRUE) for the child to get writeEnd; stderr and stdin are the test
    // process's own.
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (!started) {
        ::CloseHandle(readEnd);
        return std::nullopt;
    }
    // The parent's copy of the write end is closed before reading; otherwise one writer would stay
    // open and ReadFile would never report the end of the pipe.
    ProbeRun run;
    char buffer[4096];
    DWORD got = 0;
    // Stdout is drained before waiting for the process, so a child that fills the pipe's buffer is
    // never left blocked while the test waits for it to exit.
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.output.append(buffer, got);
    }
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &run.exitCode);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return run;
}

std::string utf8(const fs::path& path) {
    // A path that cannot be converted yields an empty string.
    return platform::utf8FromPath(path).value_or("");
}

class ProbeTest : public FixtureHome {
protected:
    void SetUp() override {
        FixtureHome::SetUp();
        if (_wgetenv(L"VESK2_PROBE") == nullptr) {
            GTEST_SKIP() << "VESK2_PROBE does not name the probe";
        }
    }

    // The launcher's BaseDir in the 32-bit view of the machine key: cleared when the fixture is
    // built and restored when it is destroyed.
    ScopedRegistryValue machineLauncher_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\dremix\\V2_WW_L_GA_QUILLA",
                                         L"BaseDir", KEY_WOW64_32KEY};
};

TEST_F(ProbeTest, TakesAndPrintsWindowsPathsAsUtf8) {
    // Nested non-ASCII folder names, so the path goes in as wide text and comes back as UTF-8.
    const fs::path game = makeGameFolder(base_ / L"游戏" / L"苍澜之冠2");
    machineLauncher_.setString(game.wstring());
    const fs::path steam = base_ / L"Steam 库";
    fs::create_directories(steam / L"steamapps");
    struct Case {
        const char* name;
        std::vector<std::wstring> arguments;
        DWORD exitCode;
        std::string output;
    };
    // Exit 1 with no output is expected for a path that is refused or not a Steam root, and exit 2
    // for a usage error. normalize turns game + "/sub/.." into the game folder with a trailing
    // backslash.
    const Case cases[] = {
        {"normal form of a Chinese argument",
         {L"normalize", game.wstring() + L"/sub/.."},
         0,
         utf8(game) + "\\\r\n"},
        {"the launcher's folder", {L"find-game", L"quilla"}, 0, utf8(game) + "\r\n"},
        {"the libraries of a root", {L"libraries", steam.wstring()}, 0, utf8(steam) + "\r\n"},
        {"a folder that is no Steam root", {L"libraries", base_.wstring()}, 1, ""},
        {"a relative root is refused", {L"libraries", L"Steam"}, 1, ""},
        {"a missing argument is a usage error", {L"find-game"}, 2, ""},
        {"an unknown command is a usage error", {L"wine-prefixes"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto run = runProbe(c.arguments);
        ASSERT_TRUE(run) << c.name;
        EXPECT_EQ(run->exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run->output, c.output) << c.name;
    }

    // The settings path depends on the user's profile, so only its tail is checked.
    const auto settings = runProbe({L"settings-path"});
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->exitCode, 0u);
    EXPECT_TRUE(settings->output.ends_with("\\VESK2\\user.ini\r\n")) << settings->output;
}

}  // namespace
}  // namespace gametest
