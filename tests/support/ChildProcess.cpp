/*
 * Runs a registered role in a child process and lets the parent kill it or wait for its exit code.
 * On POSIX, start forks and the child runs the role at once. On Windows, start launches this
 * program again with the role switch and a hex-encoded argument, which runChildRoleIfAsked decodes
 * before GoogleTest starts. ChildRole objects fill the role table during static initialisation,
 * and runRole always ends the child through _Exit with the role's result. A ChildProcess owns the
 * pid or handle: wait records the exit code once, and the destructor kills and reaps any child
 * that was never waited for.
 */
#include "support/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {
namespace {

#ifdef _WIN32
// Only Windows starts children as new processes; a fork runs its role directly.
constexpr std::string_view kRoleSwitch = "--vesk2-child-role=";
#endif

// A function-local static exists before first use, so ChildRole objects in any translation unit
// can register during static initialisation whatever the order. std::less<> lets find take a
// string_view without building a string.
std::map<std::string, ChildRoleFunction, std::less<>>& roles() {
    static std::map<std::string, ChildRoleFunction, std::less<>> registered;
    return registered;
}

// Never returns: the child must not go on into the parent's tests or its static destructors. _Exit
// does not flush, hence the explicit flush of all streams before it.
[[noreturn]] void runRole(std::string_view name, const std::string& argument) {
    const auto found = roles().find(name);
    if (found == roles().end()) {
        std::fprintf(stderr, "no child role \"%.*s\"\n", static_cast<int>(name.size()),
                     name.data());
        std::fflush(stderr);
        std::_Exit(126);
    }
    const int code = found->second(argument);
    std::fflush(nullptr);
    std::_Exit(code);
}

#ifdef _WIN32
// The argument travels on the command line as hexadecimal digits: no quoting rules apply.
std::string toHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        // Each byte becomes two lowercase digits, high half first: the byte 200 gives 'c' (200 >>
        // 4 = 12) and '8' (200 & 15 = 8).
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string fromHex(std::string_view hex) {
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string bytes;
    // Reads two digits at a time and expects the lowercase digits toHex writes; an odd trailing
    // digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
    }
    return bytes;
}
#endif

}  // namespace

ChildRole::ChildRole(std::string_view name, ChildRoleFunction function) {
    // emplace keeps the first function registered under a name and ignores any later duplicate.
    roles().emplace(std::string(name), function);
}

void runChildRoleIfAsked(int argc, char** argv) {
#ifdef _WIN32
    // The switch must be followed by one more argument, the hex text, so the last argument is
    // never read as a switch. Since runRole never returns, the first switch found decides the
    // role.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(kRoleSwitch)) {
            runRole(arg.substr(kRoleSwitch.size()), fromHex(argv[i + 1]));
        }
    }
#else
    (void)argc;
    (void)argv;  // a fork runs its role directly
#endif
}

#ifdef _WIN32
std::optional<ChildProcess> ChildProcess::startAs(const std::filesystem::path& program,
                                                  std::string_view role,
                                                  const std::string& argument) {
    // Flushed before the child is created, so output the parent has buffered so far is written
    // first.
    std::fflush(nullptr);
    ChildProcess child;
    const std::string switches = std::string(kRoleSwitch) + std::string(role) + " " + toHex(argument);
    // Widening char by char is exact only for ASCII, which the hex encoding guarantees for the
    // argument. CreateProcessW needs a writable command line, hence the non-const wstring.
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " +
                               std::wstring(switches.begin(), switches.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        return std::nullopt;
    }
    ::CloseHandle(info.hThread);
    // Only the process handle is kept; the thread handle is closed at once since nothing uses it.
    child.process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    return child;
}
#endif

std::optional<ChildProcess> ChildProcess::start(std::string_view role,
                                                const std::string& argument) {
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // GetModuleFileNameW returns MAX_PATH when it had to truncate the name, so that length is
    // refused as well.
    if (length == 0 || length >= MAX_PATH) {
        return std::nullopt;
    }
    return startAs(self, role, argument);
#else
    // Flushed before fork, or the parent's buffered output would be copied into the child and
    // written twice.
    std::fflush(nullptr);
    ChildProcess child;
    const pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        // The child half of the fork runs the role here and never returns from start.
        runRole(role, argument);
    }
    child.process_ = pid;
    return child;
#endif
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, -1)),
      waited_(other.waited_),
      exitCode_(other.exitCode_) {}

ChildProcess::~ChildProcess() {
    if (process_ == -1) {
        return;
    }
    if (!waited_) {
        kill();
        wait();
    }
#ifdef _WIN32
    ::CloseHandle(reinterpret_cast<HANDLE>(process_));
#endif
}

void ChildProcess::kill() {
    // After a reap the pid may already belong to another process, so a waited child is never
    // signalled.
    if (process_ == -1 || waited_) {
        return;
    }
#ifdef _WIN32
    ::TerminateProcess(reinterpret_cast<HANDLE>(process_), kKilledExitCode);
#else
    ::kill(static_cast<pid_t>(process_), SIGKILL);
#endif
}

int ChildProcess::wait() {
    if (process_ == -1) {
        return -1;
    }
    // A process can be reaped only once, so later calls return the recorded code. A failed wait
    // leaves waited_ false and returns -1.
    if (waited_) {
        return exitCode_;
    }
#ifdef _WIN32
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    DWORD code = 0;
    if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process, &code)) {
        return -1;
    }
    exitCode_ = static_cast<int>(code);
#else
    int status = 0;
    if (::waitpid(static_cast<pid_t>(process_), &status, 0) != static_cast<pid_t>(process_)) {
        return -1;
    }
    // A SIGKILL reads as kKilledExitCode, the same code TerminateProcess gives on Windows. Any
    // other signal gives 128 plus its number, as in 128 + 15 = 143.
    exitCode_ = WIFEXITED(status)                                ? WEXITSTATUS(status)
                : WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? kKilledExitCode
                                                                   : 128 + WTERMSIG(status);
#endif
    waited_ = true;
    return exitCode_;
}

void killThisProcess() {
#ifdef _WIN32
    ::TerminateProcess(::GetCurrentProcess(), kKilledExitCode);
#else
    ::kill(::getpid(), SIGKILL);
#endif
    // Keeps the [[noreturn]] promise should the kill call ever return.
    std::_Exit(kKilledExitCode);
}

bool waitForFile(const std::filesystem::path& path) {
    // 24000 polls 5 ms apart come to 120 s. The error_code overload turns a failing check into
    // another poll instead of an exception.
    for (int i = 0; i < 24000; ++i) {
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace testsupport
