#pragma once

// Crash reporting and usage events: the thin layer the rest of the program calls.
//
// `initialize` starts the reporter once; from then on crashes are kept on disk and sent at
// the next start, and the usage events below are sent as structured log records. When the
// reporter is not running, every call here does nothing. Telemetry never changes what the
// program does.

#include <filesystem>
#include <memory>
#include <string_view>

#include "telemetry/Transport.h"

namespace telemetry {

// Sent with every report.
inline constexpr std::string_view kReleaseName = "vesk2-translate@1.0";

// Fixed usage event names.
inline constexpr const char* kShowEvent = "international_localizationtool_show";
inline constexpr const char* kTranslateClickEvent =
    "international_localizationtool_oneclicktranslate_click";
inline constexpr const char* kMoreClickEvent = "more_click";
inline constexpr const char* kUuCopyEvent = "uu_booster_redeemcode_copy";
inline constexpr const char* kQiyouCopyEvent = "qiyou_booster_redeemcode_copy";
inline constexpr const char* kLeishenCopyEvent = "leishen_booster_redeemcode_copy";
inline constexpr const char* kBiubiuCopyEvent = "biubiu_booster_redeemcode_copy";

// Starts the reporter with its database under `folder`/"logs-v1". With a `transport`
// (tests), reports go through it, to the built-in DSN and with the environment "test";
// without one, VESK2_SENTRY_DSN and VESK2_SENTRY_ENVIRONMENT are honoured.
// Refuses silently (false) when already started, when the chosen DSN is empty, or when
// `folder` is empty or relative. When the reporter itself cannot start, writes one line to
// standard error (on Windows, to the debugger output) and returns false. The program goes on either
// way.
bool initialize(const std::filesystem::path& folder, std::shared_ptr<Transport> transport = {});

// Flushes pending reports (at most 2 s) and stops the reporter. Does nothing when not started.
void shutdown();

// Sends one usage event record named `name` (null: nothing).
void sendUsageEvent(const char* name);

// Sends the translate-click event, but only for a folder without the localisation and an
// unblocked click.
void trackTranslateClick(bool translated, bool blocked);

// Sends the "more" click event.
void trackMoreClick();

// After a successful copy, sends the copy event of the accelerator called `name` (UTF-8),
// if it is one of the four known ones; otherwise nothing.
void trackBoosterCodeCopy(std::string_view name, bool copied);

}  // namespace telemetry
