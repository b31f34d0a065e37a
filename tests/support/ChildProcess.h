#pragma once

// Runs part of a test in a process of its own, on Linux and on Windows alike.
//
// A test program that links ChildMain.cpp (instead of GoogleTest's main) can be started
// again as a child that runs one registered role instead of its tests:
//
//   static const testsupport::ChildRole holdLock("hold-lock", [](const std::string& folder) {
//       ...;           // runs in the child
//       return 0;      // the child's exit code
//   });
//   auto child = testsupport::ChildProcess::start("hold-lock", folder.string());
//   ...
//   EXPECT_EQ(child->wait(), 0);
//
// On Linux the child is a fork of the test program that calls the role at once; on Windows
// the test program is started again with the role's name and argument on its command line.
// Either way the role sees only its argument: it shares no memory with the parent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// What a child that was killed (by kill() or killThisProcess()) ends with.
inline constexpr int kKilledExitCode = 137;

using ChildRoleFunction = int (*)(const std::string& argument);

// Registers a role under `name` for the lifetime of the program (define it at namespace
// scope, as a static object).
class ChildRole {
public:
    ChildRole(std::string_view name, ChildRoleFunction function);
};

class ChildProcess {
public:
    // Starts a child that runs the role `role` with `argument`; nothing when it cannot.
    static std::optional<ChildProcess> start(std::string_view role, const std::string& argument);
#ifdef _WIN32
    // The same, started from `program`: a copy of this test program under another name
    // (for a process that must carry that name).
    static std::optional<ChildProcess> startAs(const std::filesystem::path& program,
                                               std::string_view role, const std::string& argument);
#endif

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child that still runs and waits for it.
    ~ChildProcess();

    // Ends the child at once, as a crash or a power cut would end it.
    void kill();
    // Waits for the child's end: its exit code, kKilledExitCode when it was killed, -1 when
    // it cannot be told.
    int wait();

private:
    ChildProcess() = default;

    std::intptr_t process_ = -1;  // the pid, or the process HANDLE
    bool waited_ = false;
    int exitCode_ = -1;
};

// Ends this process at once, without unwinding or flushing anything (the child's own
// "power cut").
[[noreturn]] void killThisProcess();

// Polls for `path` to exist, up to about two minutes (a child under Wine on a busy machine
// can take many seconds to start); true when it does.
bool waitForFile(const std::filesystem::path& path);

// For ChildMain.cpp: when this process was started as a child, runs its role and exits.
void runChildRoleIfAsked(int argc, char** argv);

}  // namespace testsupport
