/*
 * Answers questions about processes and the system on Windows: this process's id and creation
 * time, whether a recorded process still runs, a millisecond tick count, system random bytes, and
 * the system's version and architecture. processPresence compares a creation time in the same form
 * ownStartTime gives, so a pid later reused by another process reads as Gone. BCryptGenRandom and
 * RtlGetVersion are found at run time through exportOf.
 */
#include "platform/System.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <string>

#include "SystemLibrary.h"
#include "platform/UniqueHandle.h"

namespace platform {

namespace {

using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);

// The update build revision ("UBR") the system keeps beside its version; nothing when
// the value is missing (older systems, Wine).
std::string updateBuildRevision() {
    DWORD revision = 0;
    // RegGetValueW takes the buffer size in bytes and writes back the size it used.
    DWORD size = sizeof revision;
    // RRF_RT_REG_DWORD makes the call fail unless UBR is a DWORD, so a value of another type also
    // gives nothing.
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                       L"UBR", RRF_RT_REG_DWORD, nullptr, &revision, &size) != ERROR_SUCCESS) {
        return {};
    }
    return std::to_string(revision);
}

// Any other architecture code, including unknown, gives an empty name.
const char* architectureName(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "x86_64";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "arm64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        case PROCESSOR_ARCHITECTURE_ARM:
            return "arm";
        default:
            return "";
    }
}

}  // namespace

std::uint32_t processId() {
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

namespace {

// FILETIME splits one 64-bit count into halves: high 1 and low 5 give 4294967301.
std::uint64_t fileTimeValue(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::uint64_t ownStartTime() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        // 0 marks that the creation time could not be read.
        return 0;
    }
    return fileTimeValue(created);
}

ProcessPresence processPresence(std::uint32_t pid, std::uint64_t startTime) {
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        // No process has this id; any other refusal leaves the question open.
        return ::GetLastError() == ERROR_INVALID_PARAMETER ? ProcessPresence::Gone
                                                           : ProcessPresence::Unknown;
    }
    DWORD code = 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    // The exit code tells a live process from a finished one whose object is still open, and the
    // creation time tells it from a later process given the same id.
    if (!::GetExitCodeProcess(process.get(), &code) ||
        !::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
        return ProcessPresence::Unknown;
    }
    if (code != STILL_ACTIVE || fileTimeValue(created) != startTime) {
        return ProcessPresence::Gone;
    }
    return ProcessPresence::Running;
}

std::uint64_t tickCountMs() {
    // GetTickCount64 counts milliseconds since system start and does not wrap after about 49 days
    // as the 32-bit count does.
    return static_cast<std::uint64_t>(::GetTickCount64());
}

bool fillRandom(std::span<std::uint8_t> bytes) {
    // Looked up once per process, and static initialisation is thread-safe.
    static const auto generate =
        windows::exportOf<GenRandom>(windows::systemLibrary(L"bcrypt.dll"), "BCryptGenRandom");
    // The length is a ULONG, so a span longer than 0xFFFFFFFF bytes is refused rather than cut
    // short. The null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG selects the system
    // generator.
    return generate != nullptr && bytes.size() <= 0xFFFFFFFFu &&
           BCRYPT_SUCCESS(generate(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

SystemDescription systemDescription() {
    SystemDescription system;
    system.name = "Windows";
    // GetVersionExW answers what the manifest claims to know; ntdll tells the truth.
    OSVERSIONINFOW version{};
    // RtlGetVersion needs the structure's size filled in before the call.
    version.dwOSVersionInfoSize = sizeof version;
    const auto getVersion =
        windows::exportOf<GetVersion>(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    // RtlGetVersion returns an NTSTATUS that is 0 on success. Otherwise version and build stay
    // empty.
    if (getVersion != nullptr && getVersion(&version) == 0) {
        system.version = std::to_string(version.dwMajorVersion) + "." +
                         std::to_string(version.dwMinorVersion) + "." +
                         std::to_string(version.dwBuildNumber);
        system.build = updateBuildRevision();
        // For 10.0.22631 with UBR 3527 the build is "3527"; without UBR, "22631" is used instead.
        if (system.build.empty()) {
            system.build = std::to_string(version.dwBuildNumber);
        }
    }
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    system.architecture = architectureName(info.wProcessorArchitecture);
    return system;
}

}  // namespace platform
