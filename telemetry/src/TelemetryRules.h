#pragma once

// The decisions of the telemetry layer that do not need a running reporter.

#include <string>
#include <string_view>

namespace telemetry {

struct StartSettings {
    std::string dsn;
    std::string environment;
};

// DSN and environment for a start: with a transport, the built-in DSN and "test";
// otherwise VESK2_SENTRY_DSN when it is set (even to nothing), else the built-in DSN, and
// VESK2_SENTRY_ENVIRONMENT when set and not empty, else "production". DO_NOT_TRACK switched
// on (portable::isSwitchedOn) leaves the DSN empty, so nothing starts.
StartSettings resolveStartSettings(bool withTransport);

// The copy event for an accelerator called `name`, or null when it is none of the four.
// Letter case is ignored for ASCII letters only, and only where the names are Latin.
const char* boosterCopyEventName(std::string_view name);

}  // namespace telemetry
