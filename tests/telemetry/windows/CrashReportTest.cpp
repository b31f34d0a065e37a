// Crash reports on Windows: this test program starts itself as a child that starts telemetry
// and then crashes as asked; the parent checks how the child ended, the report it left, and
// that the next start sends that report.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Envelope.h"
#include "TelemetryTestSupport.h"
#include "telemetry/Telemetry.h"

namespace telemetry {
namespace {

namespace fs = std::filesystem;
using test::RecordingTransport;
using test::reportsBelow;
using test::TempDir;

constexpr const char* kCauseVariable = "VESK2_TEST_CRASH_CAUSE";
constexpr const char* kFolderVariable = "VESK2_TEST_CRASH_FOLDER";
constexpr const char* kPreviousFilterMark = "previous-filter-ran";

void accessViolation() {
    void* page = ::VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    *static_cast<volatile int*>(page) = 1;
}

// A function whose locals need more stack than is left: its stack probe meets the guard
// page while the stack pointer is still above it.
__attribute__((noinline)) void largeFrame() {
    volatile char locals[64 * 1024];
    locals[0] = 1;
    locals[sizeof locals - 1] = 2;
}

// Small frames down to `stop` (near the end of the stack), then one large frame. Wine 8
// keeps a single guard page at the end of the stack and no stack guarantee, so an overflow
// of small frames leaves it too little room to deliver the exception at all; a large frame
// whose probe hits the guard page is the overflow it can report. On Windows the stack
// guarantee covers both.
__attribute__((noinline)) int recurse(int depth, std::uintptr_t stop) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (reinterpret_cast<std::uintptr_t>(&frame[0]) < stop) {
        largeFrame();
        return frame[0];
    }
    return recurse(depth + 1, stop) + frame[0];
}

void overflowTheStack() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    recurse(0, low + 2 * 4096 + 32 * 1024);
}

fs::path gChildFolder;

LONG WINAPI programFilter(EXCEPTION_POINTERS*) {
    std::ofstream(gChildFolder / kPreviousFilterMark) << "ran";
    return EXCEPTION_CONTINUE_SEARCH;
}

// Does what the cause names; returns only when it did not end the process.
void crashBy(const std::string& cause) {
    if (cause == "access-violation" || cause == "after-previous-filter") {
        accessViolation();
    } else if (cause == "illegal-instruction") {
        asm volatile("ud2");
    } else if (cause == "stack-overflow") {
        overflowTheStack();
    } else if (cause == "abort") {
        std::abort();
    } else if (cause == "after-late-load") {
        // A system DLL this program had not loaded when telemetry started.
        ::LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        accessViolation();
    } else if (cause == "threads") {
        // Several threads fault at once.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&ready] {
                ++ready;
                while (ready.load() < 4) {
                }
                accessViolation();
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
}

// The child's part, before the test framework starts: telemetry on the given folder with a
// recording transport, then the crash. The exit codes 101 and 102 say it went wrong.
[[noreturn]] void runChild(const std::string& cause, const fs::path& folder) {
    gChildFolder = folder;
    if (cause == "start-from-environment") {
        ::ExitProcess(initialize(folder) ? 1 : 0);  // no crash: only whether it started
    }
    if (cause == "after-previous-filter") {
        ::SetUnhandledExceptionFilter(programFilter);
    }
    if (!initialize(folder, std::make_shared<RecordingTransport>())) {
        ::ExitProcess(101);
    }
    crashBy(cause);
    ::ExitProcess(102);
}

const bool kIsChild = [] {
    const char* cause = std::getenv(kCauseVariable);
    const char* folder = std::getenv(kFolderVariable);
    if (cause != nullptr && folder != nullptr) {
        runChild(cause, fs::u8path(folder));
    }
    return false;
}();

// Starts this program as a child that crashes by `cause` with telemetry on `folder`, with
// `dsn` as VESK2_SENTRY_DSN when given (the empty text included); returns its exit code.
DWORD runCrashingChild(const std::string& cause, const fs::path& folder,
                       const wchar_t* dsn = nullptr) {
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring commandLine = L"\"" + self + L"\"";
    const std::wstring wideCause(cause.begin(), cause.end());
    ::SetEnvironmentVariableW(L"VESK2_TEST_CRASH_CAUSE", wideCause.c_str());
    ::SetEnvironmentVariableW(L"VESK2_TEST_CRASH_FOLDER", folder.wstring().c_str());
    ::SetEnvironmentVariableW(L"VESK2_SENTRY_DSN", dsn);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                          0, nullptr, nullptr, &startup, &process);
    ::SetEnvironmentVariableW(L"VESK2_TEST_CRASH_CAUSE", nullptr);
    ::SetEnvironmentVariableW(L"VESK2_TEST_CRASH_FOLDER", nullptr);
    ::SetEnvironmentVariableW(L"VESK2_SENTRY_DSN", nullptr);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
        return 0;
    }
    DWORD code = 0;
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        ADD_FAILURE() << "the child did not end";
    }
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

nlohmann::json eventOf(const std::string& body) {
    const auto envelope = Envelope::parse(body);
    if (!envelope || envelope->items().size() != 1 ||
        envelope->items()[0].header.value("type", "") != "event") {
        return {};
    }
    return nlohmann::json::parse(envelope->items()[0].payload, nullptr, false);
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `address` ("0x...") lies in this program's own image.
bool inThisProgram(const std::string& address) {
    const auto base = reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto value = std::stoull(address, nullptr, 16);
    return value >= base && value < base + nt->OptionalHeader.SizeOfImage;
}

// Each cause: the child ends with the crash's code and leaves one report of the right kind,
// which the next start sends and then removes.
TEST(WindowsCrashReport, EachCauseLeavesAReportThatTheNextStartSends) {
    const struct {
        const char* cause;
        DWORD exitCode;
        const char* type;
    } cases[] = {
        {"access-violation", EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
        {"illegal-instruction", EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {"stack-overflow", EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
        {"abort", 3, "SIGABRT"},
        {"threads", EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        TempDir dir;
        EXPECT_EQ(runCrashingChild(c.cause, dir.path()), c.exitCode);
        const auto stored = reportsBelow(dir.path());
        ASSERT_EQ(stored.size(), 1u);  // one report, also when threads crash together
        const std::string report = contentOf(stored[0]);

        auto transport = std::make_shared<RecordingTransport>();
        ASSERT_TRUE(initialize(dir.path(), transport));
        shutdown();
        const auto requests = transport->requests();
        ASSERT_EQ(requests.size(), 1u);
        // The stored report, sent with the time of sending in its header.
        EXPECT_EQ(requests[0].body.substr(requests[0].body.find('\n')),
                  report.substr(report.find('\n')));
        EXPECT_NE(requests[0].body.find("\"sent_at\":"), std::string::npos);
        EXPECT_TRUE(test::filesBelow(dir.path() / "logs-v1").empty());

        const auto event = eventOf(report);
        ASSERT_TRUE(event.is_object()) << report;
        EXPECT_EQ(event["level"], "fatal");
        EXPECT_EQ(event["release"], "vesk2-translate@1.0");
        EXPECT_EQ(event["contexts"]["os"]["name"], "Windows");
        const auto& exception = event["exception"]["values"][0];
        EXPECT_EQ(exception["type"], c.type);
        EXPECT_EQ(exception["mechanism"]["handled"], false);
        // The walk goes past the crashing frame, which is in this program.
        const auto& frames = exception["stacktrace"]["frames"];
        ASSERT_GE(frames.size(), 3u) << exception.dump();
        EXPECT_TRUE(inThisProgram(frames.back()["instruction_addr"])) << exception.dump();
        const auto& images = event["debug_meta"]["images"];
        ASSERT_FALSE(images.empty());
        EXPECT_EQ(images[0]["type"], "pe");
    }
}

// A module loaded after telemetry started is in the report's module list too, by its path.
TEST(WindowsCrashReport, ModulesLoadedAfterTheStartAreListed) {
    ASSERT_EQ(::GetModuleHandleW(L"xmllite.dll"), nullptr);  // not loaded by this program
    TempDir dir;
    EXPECT_EQ(runCrashingChild("after-late-load", dir.path()), EXCEPTION_ACCESS_VIOLATION);
    const auto stored = reportsBelow(dir.path());
    ASSERT_EQ(stored.size(), 1u);
    const auto event = eventOf(contentOf(stored[0]));
    ASSERT_TRUE(event.is_object()) << contentOf(stored[0]);
    int found = 0;
    for (const auto& image : event["debug_meta"]["images"]) {
        std::string file = image.value("code_file", "");
        for (char& c : file) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        found += file.ends_with("\\system32\\xmllite.dll") ? 1 : 0;
    }
    EXPECT_EQ(found, 1) << event["debug_meta"].dump();
}

// Every thread started while telemetry runs keeps the stack reserve for a report of its
// stack overflow, as the thread that started telemetry does; before and after, none.
TEST(WindowsCrashReport, EveryThreadStartedMeanwhileKeepsAStackReserve) {
    auto reserveOfANewThread = [] {
        ULONG reserve = 0;
        std::thread([&reserve] { ::SetThreadStackGuarantee(&reserve); }).join();
        return reserve;
    };
    const ULONG before = reserveOfANewThread();
    TempDir dir;
    ASSERT_TRUE(initialize(dir.path(), std::make_shared<RecordingTransport>()));
    EXPECT_GE(reserveOfANewThread(), 64u * 1024u);
    ULONG reserve = 0;
    std::async(std::launch::async, [&reserve] { ::SetThreadStackGuarantee(&reserve); }).wait();
    EXPECT_GE(reserve, 64u * 1024u);
    shutdown();
    EXPECT_EQ(reserveOfANewThread(), before);
}

// A filter the program had before telemetry still runs after the report is written, and
// the process still ends with the crash's code.
TEST(WindowsCrashReport, ThePreviousFilterStillRuns) {
    TempDir dir;
    EXPECT_EQ(runCrashingChild("after-previous-filter", dir.path()), EXCEPTION_ACCESS_VIOLATION);
    EXPECT_TRUE(fs::exists(dir.path() / kPreviousFilterMark));
    EXPECT_EQ(reportsBelow(dir.path()).size(), 1u);
}

// A process started with VESK2_SENTRY_DSN present but empty (which only a parent process
// can arrange on Windows) does not start telemetry and writes nothing.
TEST(WindowsCrashReport, EmptyDsnInTheEnvironmentKeepsTelemetryOff) {
    TempDir dir;
    EXPECT_EQ(runCrashingChild("start-from-environment", dir.path(), L""), 0u);
    EXPECT_TRUE(test::filesBelow(dir.path()).empty());
    // The same child with a DSN does start.
    EXPECT_EQ(runCrashingChild("start-from-environment", dir.path(),
                               L"https://0123abcd@reports.example.com/42"),
              1u);
}

void programAbortHandler(int) {}

// Shut-down puts back the filter and the abort handler that were there before ours, keeps a
// handler the program set after ours, and leaves no file behind.
TEST(WindowsCrashReport, ShutdownRestoresThePreviousHandlers) {
    const LPTOP_LEVEL_EXCEPTION_FILTER filterBefore = ::SetUnhandledExceptionFilter(programFilter);
    const auto abortBefore = std::signal(SIGABRT, programAbortHandler);
    TempDir dir;
    ASSERT_TRUE(initialize(dir.path(), std::make_shared<RecordingTransport>()));
    EXPECT_NE(::SetUnhandledExceptionFilter(programFilter), programFilter);
    shutdown();
    EXPECT_EQ(::SetUnhandledExceptionFilter(filterBefore), programFilter);
    EXPECT_EQ(std::signal(SIGABRT, abortBefore), programAbortHandler);
    EXPECT_TRUE(test::filesBelow(dir.path()).empty());

    ASSERT_TRUE(initialize(dir.path(), std::make_shared<RecordingTransport>()));
    EXPECT_NE(std::signal(SIGABRT, programAbortHandler), programAbortHandler);
    shutdown();
    EXPECT_EQ(std::signal(SIGABRT, abortBefore), programAbortHandler);
    EXPECT_EQ(::SetUnhandledExceptionFilter(filterBefore), filterBefore);
}

}  // namespace
}  // namespace telemetry
