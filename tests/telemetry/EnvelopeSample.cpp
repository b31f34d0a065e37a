// Writes what the crash reporter sends, as it sends it, for the check with the crash
// service's own envelope parser (envelope-parser/check_envelopes.js):
//
//   telemetry_envelope_sample <folder>
//
// A child of this program starts telemetry and aborts; this program then starts telemetry
// on the same database, which sends the child's crash report, and sends one usage event.
// Every envelope handed to the transport lands in <folder>/<n>.envelope. Exits 0 when both
// kinds were written.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "telemetry/Telemetry.h"
#include "telemetry/Transport.h"

namespace {

namespace fs = std::filesystem;

// Writes each envelope to a file of its own and answers 200.
class FileTransport : public telemetry::Transport {
public:
    explicit FileTransport(fs::path folder) : folder_(std::move(folder)) {}

    telemetry::TransportResponse send(const telemetry::TransportRequest& request,
                                      std::stop_token) override {
        std::lock_guard lock(mutex_);
        std::ofstream(folder_ / (std::to_string(++count_) + ".envelope"), std::ios::binary)
            << request.body;
        return {200, {}, {}};
    }

    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    fs::path folder_;
    std::mutex mutex_;
    int count_ = 0;
};

// The child: telemetry on `database`, then a crash.
[[noreturn]] void crash(const fs::path& database) {
    if (!telemetry::initialize(database, std::make_shared<FileTransport>(database))) {
        std::_Exit(101);
    }
    std::abort();
}

// Runs this program as the crashing child; false when it could not be run.
bool runCrashingChild(const fs::path& database) {
#ifdef _WIN32
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring commandLine = L"\"" + self + L"\" crash \"" + database.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process)) {
        return false;
    }
    ::WaitForSingleObject(process.hProcess, 60000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
#else
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        crash(database);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "crash") {
        crash(fs::u8path(argv[2]));
    }
    if (argc != 2) {
        std::fputs("usage: telemetry_envelope_sample <folder>\n", stderr);
        return 2;
    }
    const fs::path folder = fs::absolute(fs::u8path(argv[1]));
    std::error_code error;
    fs::remove_all(folder, error);
    const fs::path database = folder / "database";
    fs::create_directories(database);

    if (!runCrashingChild(database)) {
        std::fputs("the crashing child could not be run\n", stderr);
        return 1;
    }
    auto transport = std::make_shared<FileTransport>(folder);
    if (!telemetry::initialize(database, transport)) {
        std::fputs("telemetry did not start\n", stderr);
        return 1;
    }
    telemetry::sendUsageEvent("international_localizationtool_show");
    telemetry::shutdown();
    fs::remove_all(database, error);
    std::printf("%d envelopes written to %s\n", transport->count(), folder.string().c_str());
    return transport->count() >= 2 ? 0 : 1;
}
