#include "RateLimits.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace telemetry {

namespace {

constexpr std::chrono::seconds kDefaultRetry{60};
// A limit longer than a day is taken as a day, so a bad header cannot silence us forever
// (or overflow the clock).
constexpr double kLongestLimitSeconds = 24 * 60 * 60;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Seconds as the service writes them (an integer, sometimes with a fraction); negative or
// unreadable values are nothing.
bool parseSeconds(std::string_view text, std::chrono::seconds& out) {
    text = trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0) {
        return false;
    }
    out = std::chrono::seconds(
        static_cast<long long>(std::ceil(std::min(value, kLongestLimitSeconds))));
    return true;
}

}  // namespace

void RateLimits::limit(std::string_view category, std::chrono::seconds duration,
                       Clock::time_point now) {
    const auto until = now + duration;
    auto found = until_.find(category);
    if (found == until_.end()) {
        until_.emplace(std::string(category), until);
    } else {
        found->second = std::max(found->second, until);
    }
}

void RateLimits::update(int status, std::string_view rateLimitsHeader,
                        std::string_view retryAfterHeader, Clock::time_point now) {
    if (!trim(rateLimitsHeader).empty()) {
        while (!rateLimitsHeader.empty()) {
            const auto comma = rateLimitsHeader.find(',');
            const auto entry = rateLimitsHeader.substr(0, comma);
            rateLimitsHeader = comma == std::string_view::npos ? std::string_view{}
                                                               : rateLimitsHeader.substr(comma + 1);
            const auto colon = entry.find(':');
            std::chrono::seconds duration{};
            if (!parseSeconds(entry.substr(0, colon), duration)) {
                continue;
            }
            auto categories = colon == std::string_view::npos
                                  ? std::string_view{}
                                  : entry.substr(colon + 1, entry.find(':', colon + 1) - colon - 1);
            categories = trim(categories);
            if (categories.empty()) {
                limit("", duration, now);
                continue;
            }
            while (!categories.empty()) {
                const auto semicolon = categories.find(';');
                const auto category = trim(categories.substr(0, semicolon));
                categories = semicolon == std::string_view::npos ? std::string_view{}
                                                                 : categories.substr(semicolon + 1);
                if (!category.empty()) {
                    limit(category, duration, now);
                }
            }
        }
        return;
    }
    if (status == 429) {
        std::chrono::seconds duration{};
        limit("", parseSeconds(retryAfterHeader, duration) ? duration : kDefaultRetry, now);
    }
}

bool RateLimits::isLimited(std::string_view category, Clock::time_point now) const {
    for (const std::string_view key : {std::string_view{}, category}) {
        const auto found = until_.find(key);
        if (found != until_.end() && now < found->second) {
            return true;
        }
    }
    return false;
}

}  // namespace telemetry
