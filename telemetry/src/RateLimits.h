#pragma once

// What the service asked us not to send, and until when. Fed from each answer:
// X-Sentry-Rate-Limits ("<seconds>:<category;...>:<scope>[:...]", comma separated, an empty
// category list meaning every category), or for a 429 without it Retry-After (seconds, or an
// HTTP date), or 60 s. The longest limit per category wins.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace telemetry {

class RateLimits {
public:
    using Clock = std::chrono::steady_clock;

    // Categories of the data this reporter sends.
    static constexpr std::string_view kError = "error";       // crash events
    static constexpr std::string_view kLogItem = "log_item";  // usage records

    // `wallNow` is the calendar time of `now`, against which a Retry-After date is taken.
    void update(int status, std::string_view rateLimitsHeader, std::string_view retryAfterHeader,
                Clock::time_point now,
                std::chrono::system_clock::time_point wallNow = std::chrono::system_clock::now());

    bool isLimited(std::string_view category, Clock::time_point now) const;

private:
    void limit(std::string_view category, std::chrono::seconds duration, Clock::time_point now);

    std::map<std::string, Clock::time_point, std::less<>> until_;  // "" stands for all
};

// An HTTP date in any of the three forms HTTP allows: "Sun, 06 Nov 1994 08:49:37 GMT"
// (IMF-fixdate), "Sunday, 06-Nov-94 08:49:37 GMT" (RFC 850, two-digit years taken as the
// nearest past century's) and "Sun Nov  6 08:49:37 1994" (asctime). Nothing for any other
// text or an impossible date. Whole seconds: years up to 9999 fit, where the system clock's
// finer ticks would overflow past 2262.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text);

}  // namespace telemetry
