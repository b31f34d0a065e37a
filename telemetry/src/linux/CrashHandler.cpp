#include "CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Envelope.h"
#include "FixedWriter.h"

namespace telemetry {

namespace {

struct SignalInfo {
    int number;
    const char* name;
    const char* description;
};

constexpr std::array<SignalInfo, 6> kSignals{{
    {SIGSEGV, "SIGSEGV", "Segfault"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGFPE, "SIGFPE", "Floating point exception"},
    {SIGABRT, "SIGABRT", "Abort"},
    {SIGTRAP, "SIGTRAP", "Trap"},
}};

constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 128;
// Room for the signal fields, a timestamp and kMaxFrames addresses.
constexpr std::size_t kDynamicSize = 1024 + kMaxFrames * 48;

}  // namespace

// Everything the handler reads, prepared before it can run.
struct CrashContext {
    std::string tempPath;
    std::string finalPath;
    std::string headerLine;   // envelope header + '\n'
    std::string payloadHead;  // the event object without its closing brace
    std::string payloadTail;  // ,"debug_meta":...}
    std::vector<char> dynamic = std::vector<char>(kDynamicSize);
    std::array<void*, kMaxFrames> frames{};
    std::array<struct sigaction, kSignals.size()> previous{};
};

namespace {

std::atomic<CrashContext*> gContext{nullptr};
// Thread id of the thread that reports; 0 while nobody crashed.
std::atomic<long> gReportingThread{0};
std::atomic<bool> gReportDone{false};

static_assert(std::atomic<CrashContext*>::is_always_lock_free);
static_assert(std::atomic<long>::is_always_lock_free);

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

const SignalInfo* findSignal(int number) {
    for (const auto& info : kSignals) {
        if (info.number == number) {
            return &info;
        }
    }
    return nullptr;
}

std::uintptr_t faultingAddress(const void* userContext) {
    if (userContext == nullptr) {
        return 0;
    }
    const auto* context = static_cast<const ucontext_t*>(userContext);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(context->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

// Formats the signal's part of the event and writes the envelope; nothing allocated.
void writeReport(CrashContext& context, int signal, void* userContext) {
    const SignalInfo* info = findSignal(signal);
    const SignalInfo unknown{signal, "UNKNOWN", "Unknown signal"};
    if (info == nullptr) {
        info = &unknown;
    }

    // The stack as the unwinder sees it from here: our own frames, the kernel's signal
    // trampoline, then the interrupted code. Start at the faulting instruction when we find
    // it; otherwise put it in front of everything we have.
    const int count = ::backtrace(context.frames.data(), kMaxFrames);
    const auto pc = faultingAddress(userContext);
    int first = 0;
    if (pc != 0) {
        first = -1;
        for (int i = 0; i < count; ++i) {
            if (reinterpret_cast<std::uintptr_t>(context.frames[i]) == pc) {
                first = i;
                break;
            }
        }
    }

    FixedWriter out{context.dynamic.data(), context.dynamic.size()};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    out.append(",\"timestamp\":");
    out.appendDecimal(static_cast<std::uint64_t>(now.tv_sec));
    out.append(".");
    out.appendFraction(static_cast<std::uint64_t>(now.tv_nsec));
    out.append(",\"exception\":{\"values\":[{\"type\":\"");
    out.append(info->name);
    out.append("\",\"value\":\"");
    out.append(info->description);
    out.append(
        "\",\"mechanism\":{\"type\":\"signalhandler\",\"handled\":false,\"synthetic\":true,"
        "\"meta\":{\"signal\":{\"number\":");
    out.appendDecimal(static_cast<std::uint64_t>(signal));
    out.append(",\"name\":\"");
    out.append(info->name);
    out.append("\"}}},\"stacktrace\":{\"frames\":[");
    // Oldest frame first, the crashing one last.
    bool any = false;
    for (int i = count - 1; i >= (first < 0 ? 0 : first); --i) {
        out.append(any ? ",{\"instruction_addr\":\"" : "{\"instruction_addr\":\"");
        out.appendHex(reinterpret_cast<std::uintptr_t>(context.frames[i]));
        out.append("\"}");
        any = true;
    }
    if (first < 0) {
        out.append(any ? ",{\"instruction_addr\":\"" : "{\"instruction_addr\":\"");
        out.appendHex(pc);
        out.append("\"}");
    }
    out.append("]}}]}");
    if (out.overflow) {
        return;
    }

    const std::size_t length = context.payloadHead.size() + out.size + context.payloadTail.size();
    char itemHeader[96];
    FixedWriter header{itemHeader, sizeof itemHeader};
    header.append("{\"type\":\"event\",\"length\":");
    header.appendDecimal(length);
    header.append("}\n");

    const int fd = ::open(context.tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const bool written = writeAll(fd, context.headerLine.data(), context.headerLine.size()) &&
                         writeAll(fd, itemHeader, header.size) &&
                         writeAll(fd, context.payloadHead.data(), context.payloadHead.size()) &&
                         writeAll(fd, out.data, out.size) &&
                         writeAll(fd, context.payloadTail.data(), context.payloadTail.size()) &&
                         writeAll(fd, "\n", 1);
    ::fsync(fd);
    ::close(fd);
    if (written) {
        ::rename(context.tempPath.c_str(), context.finalPath.c_str());
    } else {
        ::unlink(context.tempPath.c_str());
    }
}

[[noreturn]] void dieOf(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Only reached for a signal whose default action does not end the process.
    ::_exit(128 + signal);
}

void onCrash(int signal, siginfo_t* info, void* userContext) {
    const int savedErrno = errno;
    const long self = ::syscall(SYS_gettid);
    CrashContext* context = gContext.load();

    long expected = 0;
    if (gReportingThread.compare_exchange_strong(expected, self)) {
        if (context != nullptr) {
            writeReport(*context, signal, userContext);
        }
        gReportDone.store(true);
    } else if (expected != self) {
        // Another thread is writing its report and will end the process; wait for it, but
        // not for ever in case it got stuck.
        const timespec pause{0, 50 * 1000 * 1000};
        for (int i = 0; i < 200 && !gReportDone.load(); ++i) {
            ::nanosleep(&pause, nullptr);
        }
    }
    // expected == self: we crashed inside our own handler; skip the report.

    if (context != nullptr) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i].number, &context->previous[i], nullptr);
        }
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            if (kSignals[i].number != signal) {
                continue;
            }
            const struct sigaction& previous = context->previous[i];
            errno = savedErrno;
            if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
                previous.sa_sigaction(signal, info, userContext);
            } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
                previous.sa_handler(signal);
            }
        }
    }
    dieOf(signal);
}

// Gives the calling thread an alternate signal stack unless it has one. The stack stays for
// the life of the process: a thread may still be running on it.
void ensureAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_sp != nullptr) {
        return;
    }
    void* memory =
        ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, kAltStackSize);
    }
}

}  // namespace

std::unique_ptr<CrashHandler> CrashHandler::install(const std::filesystem::path& runFolder,
                                                    const std::string& eventId,
                                                    const std::string& envelopeHeader,
                                                    const std::string& eventJson,
                                                    const nlohmann::json& images) {
    if (gContext.load() != nullptr || eventJson.size() <= 2 || eventJson.back() != '}') {
        return nullptr;
    }
    auto context = std::make_unique<CrashContext>();
    context->finalPath = (runFolder / (eventId + ".envelope")).string();
    context->tempPath = context->finalPath + ".tmp";
    context->headerLine = envelopeHeader + "\n";
    context->payloadHead = eventJson.substr(0, eventJson.size() - 1);
    context->payloadTail = ",\"debug_meta\":" + toCompactJson({{"images", images}}) + "}";

    // The first call of backtrace loads the unwinder, which allocates; do it now.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    ensureAlternateStack();
    gReportingThread.store(0);
    gReportDone.store(false);
    gContext.store(context.get());

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i].number, &action, &context->previous[i]);
    }
    return std::unique_ptr<CrashHandler>(new CrashHandler(std::move(context)));
}

CrashHandler::CrashHandler(std::unique_ptr<CrashContext> context) : context_(std::move(context)) {}

CrashHandler::~CrashHandler() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        ::sigaction(kSignals[i].number, nullptr, &current);
        // Put back what was there, unless someone installed a handler after ours.
        if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onCrash) {
            ::sigaction(kSignals[i].number, &context_->previous[i], nullptr);
        }
    }
    gContext.store(nullptr);
}

}  // namespace telemetry
