#pragma once

// Catches the crashes of this process and writes a crash event into the run folder before
// the process ends.
//
// Everything the handler needs is prepared here, before any crash: the envelope header, the
// event's fixed fields and module list already serialised, the file names, and a buffer for
// the rest. The handler itself only formats numbers into that buffer and makes a few
// system calls; it never allocates or takes a lock. Only the first crashing thread reports;
// others wait for it.
//
// Linux: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP. The handler calls open,
// write, fsync, close, rename, sigaction and raise, on an alternate stack, so a stack
// overflow of the thread that started the reporter is caught too. Afterwards the previous
// handlers are put back and the signal is handed to the previous handler, then raised with
// the default action, so the process ends exactly as it would have without us.
//
// Windows: an unhandled-exception filter (access violations, illegal instructions, stack
// overflows, ...) and a SIGABRT handler for abort(). The report file is created empty and
// kept open from the start; the handler writes it, flushes it and gives it its final name
// through the native rename, with the stack walked from the unwind tables of the modules
// loaded at start and of those loaded since (a DLL notification records each one, with its
// entry of the module list, as it loads). Every thread of the process keeps 64 KiB of stack
// in reserve for a stack overflow while the handler is installed: the thread that installs
// it, and each thread started afterwards (a thread-attach callback of the executable). A filter
// that was there before still runs afterwards (and may resume the program); otherwise the process
// ends with the exception's code, or with 3 after abort(), as the C library's abort does.
//
// One handler can be installed at a time; destroying it restores what was there before.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace telemetry {

struct CrashContext;

class CrashHandler {
public:
    // `envelopeHeader`: the envelope's first line (compact JSON, no newline).
    // `eventJson`: the event's fixed fields as one compact JSON object; the handler adds
    // timestamp, exception and "debug_meta" with the given module list (`images`, see
    // loadedModules), to which Windows adds the modules loaded since.
    // The report is written to `runFolder`/`eventId`.envelope.
    // Nothing when another handler of ours is installed.
    static std::unique_ptr<CrashHandler> install(const std::filesystem::path& runFolder,
                                                 const std::string& eventId,
                                                 const std::string& envelopeHeader,
                                                 const std::string& eventJson,
                                                 const nlohmann::json& images);
    ~CrashHandler();

    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

private:
    explicit CrashHandler(std::unique_ptr<CrashContext> context);

    std::unique_ptr<CrashContext> context_;
};

}  // namespace telemetry
