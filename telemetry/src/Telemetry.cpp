#include "telemetry/Telemetry.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <mutex>

#include "Reporter.h"
#include "TelemetryRules.h"
#include "telemetry/BuildConfig.h"

namespace telemetry {

namespace {

constexpr std::chrono::milliseconds kShutdownTimeout{2000};

// The program calls in from its UI thread only; the lock keeps a stray call from another
// thread from racing a shut-down.
std::mutex gMutex;
bool gEnabled = false;
std::unique_ptr<Reporter> gReporter;

}  // namespace

bool initialize(const std::filesystem::path& folder, std::shared_ptr<Transport> transport) {
    std::lock_guard lock(gMutex);
    const StartSettings settings = resolveStartSettings(transport != nullptr);
    if (gEnabled || settings.dsn.empty() || folder.empty() || !folder.is_absolute()) {
        return false;
    }

    ReporterOptions options;
    options.transport = std::move(transport);
    options.dsn = settings.dsn;
    options.databasePath = folder / "logs-v1";
    options.release = std::string(kReleaseName);
    options.environment = settings.environment;
    options.appName = std::string(kAppName);
    options.appVersion = std::string(kAppVersion);
    options.autoSessionTracking = false;
    options.shutdownTimeout = kShutdownTimeout;

    gReporter = Reporter::start(std::move(options));
    gEnabled = gReporter != nullptr;
    if (!gEnabled) {
        // A windowed program on Windows has no standard error: the line goes to the debugger.
#ifdef _WIN32
        ::OutputDebugStringW(L"Sentry analytics initialization failed; application continues.\n");
#else
        std::fputs("Sentry analytics initialization failed; application continues.\n", stderr);
#endif
    }
    return gEnabled;
}

void shutdown() {
    // Held while the reporter flushes, so no start can overlap the end of the last run.
    std::lock_guard lock(gMutex);
    if (gReporter) {
        gReporter->close();
        gReporter.reset();
    }
    gEnabled = false;
}

void sendUsageEvent(const char* name) {
    std::lock_guard lock(gMutex);
    if (!gEnabled || name == nullptr) {
        return;
    }
    gReporter->log("info", name, {{"event_name", name}, {"event_category", "usage"}});
}

void trackTranslateClick(bool translated, bool blocked) {
    if (!translated && !blocked) {
        sendUsageEvent(kTranslateClickEvent);
    }
}

void trackMoreClick() {
    sendUsageEvent(kMoreClickEvent);
}

void trackBoosterCodeCopy(std::string_view name, bool copied) {
    if (!copied) {
        return;
    }
    if (const char* event = boosterCopyEventName(name)) {
        sendUsageEvent(event);
    }
}

}  // namespace telemetry
