/*
 * Works out, without a running reporter, the DSN and environment a start uses and the copy event
 * an accelerator name maps to; resolveStartSettings reads the process environment, and
 * boosterCopyEventName checks fixed name lists through isAnyOf.
 */
#include "TelemetryRules.h"

#include <cstdlib>
#include <initializer_list>

#include "portable/AsciiText.h"
#include "telemetry/BuildConfig.h"
#include "telemetry/Telemetry.h"

namespace telemetry {

namespace {

// True when `name` equals any candidate; with ignoreAsciiCase only ASCII letters fold, so every
// other byte must match exactly.
bool isAnyOf(std::string_view name, std::initializer_list<std::string_view> names,
             bool ignoreAsciiCase) {
    for (const auto candidate : names) {
        if (ignoreAsciiCase ? portable::equalsIgnoringAsciiCase(name, candidate)
                            : name == candidate) {
            return true;
        }
    }
    return false;
}

}  // namespace

StartSettings resolveStartSettings(bool withTransport) {
    StartSettings settings;
    // A supplied transport skips every environment variable, so neither DO_NOT_TRACK nor
    // VESK2_SENTRY_DSN can change or silence such a start.
    if (withTransport) {
        settings.dsn = std::string(kBuiltInDsn);
        settings.environment = "test";
        return settings;
    }
    const char* dsn = std::getenv("VESK2_SENTRY_DSN");
    // A variable set to an empty string gives an empty DSN, which initialize refuses.
    settings.dsn = dsn != nullptr ? std::string(dsn) : std::string(kBuiltInDsn);
    // The player's own switch wins over every setting of ours: no DSN, nothing starts.
    if (const char* refused = std::getenv("DO_NOT_TRACK");
        refused != nullptr && portable::isSwitchedOn(refused)) {
        settings.dsn.clear();
    }
    const char* environment = std::getenv("VESK2_SENTRY_ENVIRONMENT");
    // Unlike the DSN, an empty value falls back to production.
    settings.environment =
        environment != nullptr && *environment != '\0' ? environment : "production";
    return settings;
}

const char* boosterCopyEventName(std::string_view name) {
    if (isAnyOf(name, {"UU加速器", "UU"}, true)) {
        return kUuCopyEvent;
    }
    if (isAnyOf(name, {"奇游加速器", "奇游", "奇遊加速器"}, false)) {
        return kQiyouCopyEvent;
    }
    if (isAnyOf(name, {"雷神加速器", "雷神"}, false)) {
        return kLeishenCopyEvent;
    }
    if (isAnyOf(name, {"biubiu", "biubiu加速器"}, true)) {
        return kBiubiuCopyEvent;
    }
    return nullptr;
}

}  // namespace telemetry
