#include <gtest/gtest.h>

#include "RateLimits.h"

namespace telemetry {
namespace {

using namespace std::chrono_literals;

struct LimitCase {
    int status;
    const char* rateLimits;
    const char* retryAfter;
    std::chrono::seconds errorLimit;  // 0: not limited
    std::chrono::seconds logLimit;
};

TEST(RateLimits, FromAnswers) {
    const LimitCase cases[] = {
        {200, "", "", 0s, 0s},
        {200, "60:log_item:organization", "", 0s, 60s},  // a success may carry limits too
        {429, "", "", 60s, 60s},                         // 429 alone: everything, 60 s
        {429, "", "30", 30s, 30s},
        {429, "", "junk", 60s, 60s},
        {429, "10::organization", "99", 10s, 10s},  // header wins over Retry-After
        {429, "10:error;log_item:key:quota", "", 10s, 10s},
        {429, "10:error:key, 50:log_item:key", "", 10s, 50s},
        {429, "10:log_item:key, 40:log_item:key, 20:log_item:key", "", 0s, 40s},  // longest
        {429, "10:transaction;unknown:key", "", 0s, 0s},  // other categories only
        {429, "x:error:key, 5:error:key", "", 5s, 0s},    // bad entry skipped
        {429, "1.5:error:key", "", 2s, 0s},               // fractions round up
        {429, "999999999999:error:key", "", 86400s, 0s},  // capped at a day
        {500, "", "30", 0s, 0s},
    };
    const auto now = RateLimits::Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.rateLimits + " / " + c.retryAfter);
        RateLimits limits;
        limits.update(c.status, c.rateLimits, c.retryAfter, now);
        for (const auto& [category, limit] :
             {std::pair{RateLimits::kError, c.errorLimit}, {RateLimits::kLogItem, c.logLimit}}) {
            SCOPED_TRACE(category);
            if (limit == 0s) {
                EXPECT_FALSE(limits.isLimited(category, now));
            } else {
                EXPECT_TRUE(limits.isLimited(category, now + limit - 1s));
                EXPECT_FALSE(limits.isLimited(category, now + limit));
            }
        }
    }
}

// A 429's Retry-After may be a date in any of HTTP's three forms; the wait is counted from
// the calendar time of the answer.
TEST(RateLimits, RetryAfterAsHttpDate) {
    using namespace std::chrono;
    const auto answeredAt = sys_days{1994y / November / 6} + 8h + 49min + 7s;
    const struct {
        const char* retryAfter;
        std::chrono::seconds limit;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 30s},     // IMF-fixdate
        {"Sunday, 06-Nov-94 08:49:37 GMT", 30s},    // RFC 850
        {"Sun Nov  6 08:49:37 1994", 30s},          // asctime
        {"Mon, 07 Nov 1994 08:49:07 GMT", 86400s},  // a day on
        {"Sun, 06 Nov 1994 08:48:00 GMT", 0s},      // already past: no wait
        {"Sat, 06 Nov 2094 08:49:37 GMT", 86400s},  // capped at a day
        {"Fri, 31 Dec 9999 23:59:59 GMT", 86400s},  // past what the clock's ticks can hold
        {"Sat, 01 Jan 0000 00:00:00 GMT", 0s},
        {"Sun, 31 Nov 1994 08:49:37 GMT", 60s},     // no such day: the default
        {"Sun, 06 Nov 1994 08:49:37 UTC", 60s},    {"06 Nov 1994 08:49:37 GMT", 60s},
    };
    const auto now = RateLimits::Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        RateLimits limits;
        limits.update(429, "", c.retryAfter, now, answeredAt);
        if (c.limit == 0s) {
            EXPECT_FALSE(limits.isLimited(RateLimits::kError, now));
        } else {
            EXPECT_TRUE(limits.isLimited(RateLimits::kError, now + c.limit - 1s));
            EXPECT_FALSE(limits.isLimited(RateLimits::kError, now + c.limit));
        }
    }
}

}  // namespace
}  // namespace telemetry
