#include "CrashHandler.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "Envelope.h"
#include "FixedWriter.h"
#include "ModuleList.h"
#include "platform/UniqueHandle.h"
#include "platform/UserFolders.h"

namespace telemetry {

namespace {

struct ExceptionKind {
    DWORD code;
    const char* name;
    const char* description;
};

constexpr std::array<ExceptionKind, 18> kExceptions{{
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION", "Access violation"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION", "Illegal instruction"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW", "Stack overflow"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION", "Privileged instruction"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR", "In-page error"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT", "Misaligned data"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", "Array bounds exceeded"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT", "Breakpoint"},
    {EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP", "Single step"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO", "Integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW", "Integer overflow"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO",
     "Floating-point division by zero"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION",
     "Invalid floating-point operation"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW", "Floating-point overflow"},
    {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW", "Floating-point underflow"},
    {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK", "Floating-point stack check"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION",
     "Non-continuable exception"},
    {STATUS_HEAP_CORRUPTION, "STATUS_HEAP_CORRUPTION", "Heap corruption"},
}};

// What the C library's abort() ends the process with.
constexpr UINT kAbortExitCode = 3;
constexpr int kMaxFrames = 128;
// How many stack slots a frame without unwind data is searched for its return address.
constexpr int kLeafScanSlots = 8;
// Room for the exception fields, a timestamp and kMaxFrames addresses.
constexpr std::size_t kDynamicSize = 1024 + kMaxFrames * 48;
// Stack kept free for the filter when a thread overflows its stack.
constexpr ULONG kStackGuarantee = 64 * 1024;

// FILE_RENAME_INFORMATION and IO_STATUS_BLOCK of the native interface, which the rename in
// the filter uses directly: the Win32 rename calls convert the path, and so allocate.
struct RenameInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};
struct IoStatus {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
using SetInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
constexpr int kFileRenameInformation = 10;

// One module's unwind table, as mapped in memory when the handler learnt of it.
struct UnwindModule {
    std::uintptr_t base = 0;
    std::uintptr_t end = 0;
    const RUNTIME_FUNCTION* functions = nullptr;
    std::size_t count = 0;
};

// The loader's notification of a DLL loaded or unloaded (ntdll's LdrRegisterDllNotification,
// the documented way to hear of both), in the layout the loader passes.
struct CountedString {
    USHORT length;  // in bytes
    USHORT maximumLength;
    PWSTR buffer;
};
struct DllNotification {
    ULONG flags;
    const CountedString* fullName;
    const CountedString* baseName;
    void* base;
    ULONG size;
};
using DllNotificationFunction = VOID(CALLBACK*)(ULONG reason, const DllNotification* data,
                                                void* context);
using RegisterDllNotification = LONG(NTAPI*)(ULONG, DllNotificationFunction, void*, void**);
using UnregisterDllNotification = LONG(NTAPI*)(void*);
constexpr ULONG kDllLoaded = 1;
constexpr ULONG kDllUnloaded = 2;

// Modules loaded after the handler was installed (XmlLite, the folder picker's shell DLLs,
// ...), at most this many.
constexpr std::size_t kMaxLateModules = 256;

// One module loaded after the start: filled by the loader's notification, which the loader
// runs for one DLL at a time, then published by raising the count; the handler reads only
// published slots, and a slot is never reused.
struct LateModule {
    UnwindModule unwind;
    std::string image;  // its entry of debug_meta.images, compact JSON
    std::atomic<bool> loaded{false};
};

}  // namespace

// Everything the handlers read, prepared before they can run.
struct CrashContext {
    platform::UniqueHandle file;  // the temporary report, created empty, open for writing
    std::wstring tempPath;
    std::string headerLine;    // envelope header + '\n'
    std::string payloadHead;   // the event object without its closing brace
    std::string payloadTail;   // ,"debug_meta":{"images":[<the modules loaded at start>
    bool startImages = false;  // whether payloadTail lists any module
    std::vector<char> dynamic = std::vector<char>(kDynamicSize);
    // A RenameInformation naming the final report, in storage aligned for it.
    std::vector<ULONG_PTR> rename;
    SetInformationFile setInformationFile = nullptr;
    std::vector<UnwindModule> modules;
    std::array<LateModule, kMaxLateModules> late;
    std::atomic<std::size_t> lateCount{0};
    void* notificationCookie = nullptr;  // the loader's, while we hear of DLLs
    UnregisterDllNotification unregisterDllNotification = nullptr;
    std::filesystem::path home;  // for the module list's paths
    std::array<std::uintptr_t, kMaxFrames> frames{};
    CONTEXT unwind{};  // the registers of the frame being unwound
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
    void (*previousAbort)(int) = SIG_DFL;
};

namespace {

std::atomic<CrashContext*> gContext{nullptr};
// Id of the thread that reports; 0 (no thread has it) while nobody crashed.
std::atomic<DWORD> gReportingThread{0};
std::atomic<bool> gReportDone{false};

static_assert(std::atomic<CrashContext*>::is_always_lock_free);
static_assert(std::atomic<DWORD>::is_always_lock_free);

const ExceptionKind* findException(DWORD code) {
    for (const auto& kind : kExceptions) {
        if (kind.code == code) {
            return &kind;
        }
    }
    return nullptr;
}

const UnwindModule* findModule(const CrashContext& context, std::uintptr_t pc) {
    auto covers = [pc](const UnwindModule& module) { return pc >= module.base && pc < module.end; };
    const std::size_t late = std::min(context.lateCount.load(), kMaxLateModules);
    for (std::size_t i = 0; i < late; ++i) {
        if (context.late[i].loaded.load() && covers(context.late[i].unwind)) {
            return &context.late[i].unwind;
        }
    }
    for (const auto& module : context.modules) {
        if (covers(module)) {
            // A module unloaded since start-up must not be read.
            MEMORY_BASIC_INFORMATION memory{};
            if (::VirtualQuery(reinterpret_cast<const void*>(module.base), &memory,
                               sizeof memory) == 0 ||
                memory.State != MEM_COMMIT || memory.Type != MEM_IMAGE ||
                reinterpret_cast<std::uintptr_t>(memory.AllocationBase) != module.base) {
                return nullptr;
            }
            return &module;
        }
    }
    return nullptr;
}

// The unwind entry covering `rva`, by binary search of the sorted table.
const RUNTIME_FUNCTION* findFunction(const UnwindModule& module, DWORD rva) {
    std::size_t low = 0;
    std::size_t high = module.count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const RUNTIME_FUNCTION& entry = module.functions[middle];
        if (rva < entry.BeginAddress) {
            high = middle;
        } else if (rva >= entry.EndAddress) {
            low = middle + 1;
        } else if ((entry.UnwindData & 1) != 0) {
            // An indirect entry names the one that holds the unwind data.
            const std::uintptr_t target = module.base + entry.UnwindData - 1;
            return target + sizeof(RUNTIME_FUNCTION) <= module.end
                       ? reinterpret_cast<const RUNTIME_FUNCTION*>(target)
                       : nullptr;
        } else {
            return &entry;
        }
    }
    return nullptr;
}

// Walks the stack from the registers in `context.unwind` with the unwind tables prepared at
// start; innermost frame first. Stops at a frame outside the known modules (after listing
// it), at the end of the stack, or at kMaxFrames.
std::size_t walkStack(CrashContext& context) {
    std::size_t count = 0;
#if defined(__x86_64__)
    CONTEXT& frame = context.unwind;
    ULONG_PTR limit = 0;
    ULONG_PTR top = 0;
    ::GetCurrentThreadStackLimits(&limit, &top);
    std::uintptr_t bottom = frame.Rsp;
    while (count < kMaxFrames && frame.Rip != 0) {
        const std::uintptr_t pc = frame.Rip;
        context.frames[count++] = pc;
        const UnwindModule* module = findModule(context, pc);
        if (module == nullptr) {
            break;
        }
        // A return address may sit just past the end of its call's function.
        const std::uintptr_t inside = count == 1 ? pc : pc - 1;
        const RUNTIME_FUNCTION* function =
            findFunction(*module, static_cast<DWORD>(inside - module->base));
        if (function != nullptr) {
            void* handlerData = nullptr;
            DWORD64 establisherFrame = 0;
            ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, module->base, pc,
                               const_cast<RUNTIME_FUNCTION*>(function), &frame, &handlerData,
                               &establisherFrame, nullptr);
        } else {
            // No unwind data: a leaf function, with the return address on top of the stack,
            // or a helper written in assembly (the stack probe) that pushed a few registers
            // first. Take the first of the top slots that points into a known module.
            bool found = false;
            for (int slot = 0; slot < kLeafScanSlots && !found; ++slot) {
                const std::uintptr_t at = frame.Rsp + slot * 8;
                if (at < bottom || at + 8 > top) {
                    break;
                }
                const auto value = *reinterpret_cast<const DWORD64*>(at);
                if (findModule(context, value) != nullptr) {
                    frame.Rip = value;
                    frame.Rsp = at + 8;
                    found = true;
                }
            }
            if (!found) {
                break;
            }
        }
        if (frame.Rsp < bottom || frame.Rsp >= top) {
            break;
        }
        bottom = frame.Rsp;
    }
#else
    context.frames[count++] = static_cast<std::uintptr_t>(context.unwind.Pc);
#endif
    return count;
}

bool writeAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// What is known about the crash when the report is written.
struct Crash {
    const EXCEPTION_RECORD* record = nullptr;  // null: abort()
    const CONTEXT* registers = nullptr;        // null: where the report is written
};

void appendExceptionFields(FixedWriter& out, const Crash& crash) {
    if (crash.record == nullptr) {
        // The same description a POSIX system gives an abort.
        out.append(
            "{\"type\":\"SIGABRT\",\"value\":\"Abort\",\"mechanism\":{\"type\":\"signalhandler\","
            "\"handled\":false,\"synthetic\":true,\"meta\":{\"signal\":{\"number\":");
        out.appendDecimal(SIGABRT);
        out.append(",\"name\":\"SIGABRT\"}}}");
        return;
    }
    const EXCEPTION_RECORD& record = *crash.record;
    const ExceptionKind* kind = findException(record.ExceptionCode);
    out.append("{\"type\":\"");
    if (kind != nullptr) {
        out.append(kind->name);
    } else {
        out.appendHex(record.ExceptionCode);
    }
    out.append("\",\"value\":\"");
    out.append(kind != nullptr ? kind->description : "Unknown exception");
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR access = record.ExceptionInformation[0];
        out.append(access == 0 ? " reading " : access == 8 ? " executing " : " writing ");
        out.appendHex(record.ExceptionInformation[1]);
    }
    out.append(
        "\",\"mechanism\":{\"type\":\"UnhandledExceptionFilter\",\"handled\":false,"
        "\"synthetic\":true,\"data\":{\"code\":\"");
    out.appendHex(record.ExceptionCode);
    out.append("\"}}");
}

// Formats the crash's part of the event and writes the envelope; nothing allocated.
void writeReport(CrashContext& context, const Crash& crash) {
    if (crash.registers != nullptr) {
        context.unwind = *crash.registers;
    } else {
        ::RtlCaptureContext(&context.unwind);
    }
    const std::size_t count = walkStack(context);

    FixedWriter out{context.dynamic.data(), context.dynamic.size()};
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    // 100 ns steps since 1601 to seconds since 1970.
    const std::uint64_t ticks =
        (std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) - 116444736000000000ull;
    out.append(",\"timestamp\":");
    out.appendDecimal(ticks / 10000000);
    out.append(".");
    out.appendFraction(ticks % 10000000 * 100);
    out.append(",\"exception\":{\"values\":[");
    appendExceptionFields(out, crash);
    out.append(",\"stacktrace\":{\"frames\":[");
    // Oldest frame first, the crashing one last.
    for (std::size_t i = count; i-- > 0;) {
        out.append(i + 1 == count ? "{\"instruction_addr\":\"" : ",{\"instruction_addr\":\"");
        out.appendHex(context.frames[i]);
        out.append("\"}");
    }
    out.append("]}}]}");
    if (out.overflow) {
        return;
    }

    // The modules loaded since the start follow those of the start in the module list.
    static constexpr char kImagesEnd[] = "]}}";
    const std::size_t late = std::min(context.lateCount.load(), kMaxLateModules);
    std::size_t lateBytes = 0;
    bool listed = context.startImages;
    for (std::size_t i = 0; i < late; ++i) {
        if (context.late[i].loaded.load()) {
            lateBytes += (listed ? 1 : 0) + context.late[i].image.size();
            listed = true;
        }
    }
    const std::size_t length = context.payloadHead.size() + out.size + context.payloadTail.size() +
                               lateBytes + sizeof kImagesEnd - 1;
    char itemHeader[96];
    FixedWriter header{itemHeader, sizeof itemHeader};
    header.append("{\"type\":\"event\",\"length\":");
    header.appendDecimal(length);
    header.append("}\n");

    const HANDLE file = context.file.get();
    bool written = writeAll(file, context.headerLine.data(), context.headerLine.size()) &&
                   writeAll(file, itemHeader, header.size) &&
                   writeAll(file, context.payloadHead.data(), context.payloadHead.size()) &&
                   writeAll(file, out.data, out.size) &&
                   writeAll(file, context.payloadTail.data(), context.payloadTail.size());
    listed = context.startImages;
    for (std::size_t i = 0; written && i < late; ++i) {
        const LateModule& module = context.late[i];
        if (module.loaded.load()) {
            written = (!listed || writeAll(file, ",", 1)) &&
                      writeAll(file, module.image.data(), module.image.size());
            listed = true;
        }
    }
    written =
        written && writeAll(file, kImagesEnd, sizeof kImagesEnd - 1) && writeAll(file, "\n", 1);
    ::FlushFileBuffers(file);
    if (written) {
        // The report takes its final name only once it is complete; a temporary file is
        // never read.
        IoStatus status{};
        context.setInformationFile(file, &status, context.rename.data(),
                                   static_cast<ULONG>(context.rename.size() * sizeof(ULONG_PTR)),
                                   kFileRenameInformation);
    }
}

// Lets the first crashing thread write its report; any other waits for it, but not for
// ever in case it got stuck. A thread that crashes inside its own report skips it.
void reportOnce(CrashContext* context, const Crash& crash) {
    const DWORD self = ::GetCurrentThreadId();
    DWORD expected = 0;
    if (gReportingThread.compare_exchange_strong(expected, self)) {
        if (context != nullptr) {
            writeReport(*context, crash);
        }
        gReportDone.store(true);
    } else if (expected != self) {
        for (int i = 0; i < 200 && !gReportDone.load(); ++i) {
            ::Sleep(50);
        }
    }
}

LONG WINAPI onException(EXCEPTION_POINTERS* pointers) {
    CrashContext* context = gContext.load();
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    reportOnce(context, Crash{record, pointers->ContextRecord});
    if (context != nullptr && context->previousFilter != nullptr) {
        // A filter of the program's own may still repair the fault.
        const LONG verdict = context->previousFilter(pointers);
        if (verdict == EXCEPTION_CONTINUE_EXECUTION) {
            return verdict;
        }
    }
    // The process ends with the exception's code, without the system's crash dialog or a
    // debugger being started.
    ::TerminateProcess(::GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void onAbort(int signal) {
    CrashContext* context = gContext.load();
    reportOnce(context, Crash{});
    if (context != nullptr && context->previousAbort != SIG_DFL &&
        context->previousAbort != SIG_IGN && context->previousAbort != onAbort) {
        context->previousAbort(signal);
    }
    ::TerminateProcess(::GetCurrentProcess(), kAbortExitCode);
}

// The unwind table of the module mapped at `base`; nothing when its headers say none.
std::optional<UnwindModule> unwindModuleAt(std::uintptr_t base, std::size_t size) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (size < sizeof(IMAGE_DOS_HEADER) || dos->e_magic != IMAGE_DOS_SIGNATURE ||
        dos->e_lfanew < 0 ||
        static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > size) {
        return std::nullopt;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXCEPTION) {
        return std::nullopt;
    }
    const IMAGE_DATA_DIRECTORY& table =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    if (std::size_t{table.VirtualAddress} + table.Size > size) {
        return std::nullopt;
    }
    UnwindModule module;
    module.base = base;
    module.end = base + size;
    module.functions = reinterpret_cast<const RUNTIME_FUNCTION*>(base + table.VirtualAddress);
    module.count = table.VirtualAddress == 0 ? 0 : table.Size / sizeof(RUNTIME_FUNCTION);
    return module;
}

// The unwind tables of every module loaded now.
std::vector<UnwindModule> unwindModules() {
    std::vector<HMODULE> handles(1024);
    DWORD needed = 0;
    if (!::EnumProcessModules(::GetCurrentProcess(), handles.data(),
                              static_cast<DWORD>(handles.size() * sizeof(HMODULE)), &needed)) {
        return {};
    }
    handles.resize(std::min<std::size_t>(handles.size(), needed / sizeof(HMODULE)));
    std::vector<UnwindModule> modules;
    for (const HMODULE handle : handles) {
        MODULEINFO info{};
        if (!::GetModuleInformation(::GetCurrentProcess(), handle, &info, sizeof info)) {
            continue;
        }
        if (const auto module = unwindModuleAt(reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll),
                                               info.SizeOfImage)) {
            modules.push_back(*module);
        }
    }
    return modules;
}

// The loader's word that a DLL came or went, under the loader's lock: records the module's
// unwind table and its entry of the module list while nothing can crash on its behalf yet.
// Nothing here loads a DLL or waits for another thread.
VOID CALLBACK onDllNotification(ULONG reason, const DllNotification* data, void* user) {
    auto* context = static_cast<CrashContext*>(user);
    if (data == nullptr || context == nullptr) {
        return;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(data->base);
    const std::size_t count = context->lateCount.load();
    if (reason == kDllUnloaded) {
        for (std::size_t i = 0; i < std::min(count, kMaxLateModules); ++i) {
            if (context->late[i].unwind.base == base) {
                context->late[i].loaded.store(false);
            }
        }
        return;
    }
    if (reason != kDllLoaded || count >= kMaxLateModules || data->fullName == nullptr) {
        return;
    }
    LateModule& slot = context->late[count];
    try {
        const std::filesystem::path file(
            std::wstring(data->fullName->buffer, data->fullName->length / sizeof(wchar_t)));
        slot.image = toCompactJson(describeModule(file, data->base, data->size, context->home));
        slot.unwind = unwindModuleAt(base, data->size).value_or(UnwindModule{});
    } catch (...) {
        return;  // out of memory: this module stays unlisted
    }
    if (slot.unwind.base == 0) {
        slot.unwind.base = base;
        slot.unwind.end = base + data->size;
    }
    slot.loaded.store(true);
    context->lateCount.store(count + 1);
}

// Called by the loader for every thread that starts while the program runs (a TLS callback
// of the executable): a thread started while the handler is installed keeps the same stack
// reserve as the thread that installed it, so that its stack overflow can be reported too.
// This covers every thread of the program's own (workers, the reporter's, the decoder's)
// without each having to ask.
void NTAPI onThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH && gContext.load() != nullptr) {
        ULONG guarantee = kStackGuarantee;
        ::SetThreadStackGuarantee(&guarantee);
    }
}

// The native form of an absolute path: "\??\C:\...", "\??\UNC\server\...".
std::wstring nativePath(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\")) {
        return L"\\??\\" + path.substr(4);
    }
    if (path.starts_with(L"\\\\")) {
        return L"\\??\\UNC\\" + path.substr(2);
    }
    return L"\\??\\" + path;
}

}  // namespace

// The executable's TLS callbacks live in the .CRT$XL? sections, which the C runtime's TLS
// directory spans; this one runs after the runtime's own.
extern "C" {
__attribute__((used, section(".CRT$XLV"))) PIMAGE_TLS_CALLBACK vesk2ThreadStackReserve =
    onThreadEvent;
}

std::unique_ptr<CrashHandler> CrashHandler::install(const std::filesystem::path& runFolder,
                                                    const std::string& eventId,
                                                    const std::string& envelopeHeader,
                                                    const std::string& eventJson,
                                                    const nlohmann::json& images) {
    if (gContext.load() != nullptr || eventJson.size() <= 2 || eventJson.back() != '}') {
        return nullptr;
    }
    std::error_code error;
    // The native rename takes backslashes only: a folder given with forward slashes
    // ("Z:/...") would leave the report under its temporary name.
    const std::filesystem::path folder =
        std::filesystem::absolute(runFolder, error).make_preferred();
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (error || ntdll == nullptr) {
        return nullptr;
    }
    auto context = std::make_unique<CrashContext>();
    // Through a generic function type, as GetProcAddress answers one.
    context->setInformationFile = reinterpret_cast<SetInformationFile>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtSetInformationFile")));
    if (context->setInformationFile == nullptr) {
        return nullptr;
    }
    const std::wstring finalPath = (folder / (eventId + ".envelope")).wstring();
    context->tempPath = finalPath + L".tmp";
    context->file = platform::UniqueHandle(::CreateFileW(
        context->tempPath.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!context->file.valid()) {
        return nullptr;
    }

    const std::wstring target = nativePath(finalPath);
    const std::size_t renameBytes =
        offsetof(RenameInformation, fileName) + target.size() * sizeof(wchar_t);
    context->rename.assign(renameBytes / sizeof(ULONG_PTR) + 1, 0);
    auto* rename = reinterpret_cast<RenameInformation*>(context->rename.data());
    rename->replaceIfExists = TRUE;
    rename->rootDirectory = nullptr;
    rename->fileNameLength = static_cast<ULONG>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->fileName, target.data(), target.size() * sizeof(wchar_t));

    context->headerLine = envelopeHeader + "\n";
    context->payloadHead = eventJson.substr(0, eventJson.size() - 1);
    const std::string listed = toCompactJson(images.is_array() ? images : nlohmann::json::array());
    context->payloadTail = ",\"debug_meta\":{\"images\":" + listed.substr(0, listed.size() - 1);
    context->startImages = listed.size() > 2;
    context->modules = unwindModules();
    context->home = platform::homeFolder();

    // A stack overflow of this thread leaves the filter this much room.
    ULONG guarantee = kStackGuarantee;
    ::SetThreadStackGuarantee(&guarantee);

    gReportingThread.store(0);
    gReportDone.store(false);
    gContext.store(context.get());
    // From now on every DLL that loads is added to the report's module list.
    const auto registerNotification = reinterpret_cast<RegisterDllNotification>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "LdrRegisterDllNotification")));
    context->unregisterDllNotification = reinterpret_cast<UnregisterDllNotification>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
    if (registerNotification == nullptr || context->unregisterDllNotification == nullptr ||
        registerNotification(0, onDllNotification, context.get(), &context->notificationCookie) !=
            0) {
        context->notificationCookie = nullptr;
    }
    context->previousFilter = ::SetUnhandledExceptionFilter(onException);
    context->previousAbort = std::signal(SIGABRT, onAbort);
    if (context->previousAbort == SIG_ERR) {
        context->previousAbort = SIG_DFL;
    }
    return std::unique_ptr<CrashHandler>(new CrashHandler(std::move(context)));
}

CrashHandler::CrashHandler(std::unique_ptr<CrashContext> context) : context_(std::move(context)) {}

CrashHandler::~CrashHandler() {
    // Put back what was there, unless someone installed a handler after ours.
    const LPTOP_LEVEL_EXCEPTION_FILTER current =
        ::SetUnhandledExceptionFilter(context_->previousFilter);
    if (current != onException) {
        ::SetUnhandledExceptionFilter(current);
    }
    const auto currentAbort = std::signal(SIGABRT, context_->previousAbort);
    if (currentAbort != onAbort && currentAbort != SIG_ERR) {
        std::signal(SIGABRT, currentAbort);
    }
    if (context_->notificationCookie != nullptr) {
        context_->unregisterDllNotification(context_->notificationCookie);
    }
    gContext.store(nullptr);
    context_->file.reset();
    ::DeleteFileW(context_->tempPath.c_str());
}

}  // namespace telemetry
