#pragma once

// What the service asked us not to send, and until when. Fed from each answer:
// X-Sentry-Rate-Limits ("<seconds>:<category;...>:<scope>[:...]", comma separated, an empty
// category list meaning every category), or for a 429 without it Retry-After (seconds), or
// 60 s. The longest limit per category wins.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace telemetry {

class RateLimits {
public:
    using Clock = std::chrono::steady_clock;

    // Categories of the data this reporter sends.
    static constexpr std::string_view kError = "error";       // crash events
    static constexpr std::string_view kLogItem = "log_item";  // usage records

    void update(int status, std::string_view rateLimitsHeader, std::string_view retryAfterHeader,
                Clock::time_point now);

    bool isLimited(std::string_view category, Clock::time_point now) const;

private:
    void limit(std::string_view category, std::chrono::seconds duration, Clock::time_point now);

    std::map<std::string, Clock::time_point, std::less<>> until_;  // "" stands for all
};

}  // namespace telemetry
