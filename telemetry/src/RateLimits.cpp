/*
 * Turns the service's answers into per-category deadlines on the steady clock. update splits
 * X-Sentry-Rate-Limits into entries read by parseSeconds, or for a 429 without it reads
 * Retry-After as seconds or as an HTTP date through parseHttpDate, which walks the text with
 * DateReader. Each result goes through limit, which only ever moves a deadline later, and
 * isLimited checks both the all-categories entry and the asked category.
 */
#include "RateLimits.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace telemetry {

namespace {

// Used when a 429 carries no readable Retry-After.
constexpr std::chrono::seconds kDefaultRetry{60};
// A limit longer than a day is taken as a day, so a bad header cannot silence us forever
// (or overflow the clock).
constexpr double kLongestLimitSeconds = 24 * 60 * 60;

// Only spaces and tabs are removed.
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
    // Empty text, trailing characters like "12x", "inf", "nan" or "-1" are all refused.
    text = trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0) {
        return false;
    }
    // Rounded up and capped: "1.2" waits 2 seconds, "1e9" waits a day.
    out = std::chrono::seconds(
        static_cast<long long>(std::ceil(std::min(value, kLongestLimitSeconds))));
    return true;
}

// Index 0 is January, hence the month + 1 when building the date.
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kLongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};

// Reads the text in front of `text` piece by piece; any mismatch makes it fail for good.
class DateReader {
public:
    explicit DateReader(std::string_view text) : text_(text) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return text_.empty(); }

    // After a failure every later call fails too, so callers check ok() once at the end.
    void literal(std::string_view expected) {
        if (ok_ && text_.substr(0, expected.size()) == expected) {
            text_.remove_prefix(expected.size());
        } else {
            ok_ = false;
        }
    }

    // Exactly `digits` digits; with `leadingSpace`, a space may stand for the first one.
    int number(std::size_t digits, bool leadingSpace = false) {
        // Too little text left fails instead of reading past its end.
        if (!ok_ || text_.size() < digits) {
            ok_ = false;
            return 0;
        }
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const char c = text_[i];
            // A space counts as a zero digit, so " 6" reads as 6.
            if (i == 0 && leadingSpace && c == ' ') {
                continue;
            }
            if (c < '0' || c > '9') {
                ok_ = false;
                return 0;
            }
            value = value * 10 + (c - '0');
        }
        // The digits are consumed only when all were valid.
        text_.remove_prefix(digits);
        return value;
    }

    // The index of the name in `names` the text starts with.
    template <std::size_t N>
    int name(const std::string_view (&names)[N]) {
        for (std::size_t i = 0; ok_ && i < N; ++i) {
            if (text_.substr(0, names[i].size()) == names[i]) {
                text_.remove_prefix(names[i].size());
                return static_cast<int>(i);
            }
        }
        ok_ = false;
        return 0;
    }

private:
    std::string_view text_;
    bool ok_ = true;
};

}  // namespace

std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text) {
    text = trim(text);
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    DateReader in(text);
    // The comma's position picks the form: right after a three-letter day it is IMF-fixdate, later
    // it is RFC 850, and none means asctime.
    const auto comma = text.find(',');
    if (comma == 3) {  // IMF-fixdate
        in.name(kShortDays);
        in.literal(", ");
        day = in.number(2);
        in.literal(" ");
        month = in.name(kMonths);
        in.literal(" ");
        year = in.number(4);
        in.literal(" ");
    } else if (comma != std::string_view::npos) {  // RFC 850
        in.name(kLongDays);
        in.literal(", ");
        day = in.number(2);
        in.literal("-");
        month = in.name(kMonths);
        in.literal("-");
        year = in.number(2);
        in.literal(" ");
    } else {  // asctime
        in.name(kShortDays);
        in.literal(" ");
        month = in.name(kMonths);
        in.literal(" ");
        day = in.number(2, true);
        in.literal(" ");
    }
    // All three forms share the time part.
    hour = in.number(2);
    in.literal(":");
    minute = in.number(2);
    in.literal(":");
    second = in.number(2);
    // Asctime ends with the year; the other forms end with " GMT".
    if (comma == std::string_view::npos) {
        in.literal(" ");
        year = in.number(4);
    } else {
        in.literal(" GMT");
    }
    // Second 60 admits a leap second, which then lands on the next minute; day ranges are checked
    // by date.ok() below.
    if (!in.ok() || !in.atEnd() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    using namespace std::chrono;
    if (comma != std::string_view::npos && comma != 3) {
        // A two-digit year: the one in the century that puts it at most 50 years ahead.
        const int thisYear =
            static_cast<int>(year_month_day{floor<days>(system_clock::now())}.year());
        // In a year ending in 25, "94" first becomes this century's 94, more than 50 years ahead,
        // so it drops a century; "30" stays in this century.
        year += thisYear / 100 * 100;
        if (year > thisYear + 50) {
            year -= 100;
        }
    }
    // date.ok() refuses a day 0 or a day past the month's end, such as 31 in a 30-day month.
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month + 1)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // The day of the week must be there, but a wrong one does not make the date unusable.
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

void RateLimits::limit(std::string_view category, std::chrono::seconds duration,
                       Clock::time_point now) {
    // A shorter new limit never shortens an existing one.
    const auto until = now + duration;
    auto found = until_.find(category);
    if (found == until_.end()) {
        until_.emplace(std::string(category), until);
    } else {
        found->second = std::max(found->second, until);
    }
}

void RateLimits::update(int status, std::string_view rateLimitsHeader,
                        std::string_view retryAfterHeader, Clock::time_point now,
                        std::chrono::system_clock::time_point wallNow) {
    // A non-blank header wins even on a 429; Retry-After is then ignored.
    if (!trim(rateLimitsHeader).empty()) {
        while (!rateLimitsHeader.empty()) {
            // An empty entry between commas fails parseSeconds and is skipped.
            const auto comma = rateLimitsHeader.find(',');
            const auto entry = rateLimitsHeader.substr(0, comma);
            rateLimitsHeader = comma == std::string_view::npos ? std::string_view{}
                                                               : rateLimitsHeader.substr(comma + 1);
            const auto colon = entry.find(':');
            std::chrono::seconds duration{};
            if (!parseSeconds(entry.substr(0, colon), duration)) {
                continue;
            }
            // Only the second colon-separated field names categories; the scope and later fields
            // are ignored, so "60:error;log_item:organization" limits error and log_item for 60
            // seconds each.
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
        // Returns even when no entry was readable, leaving limits as they were.
        return;
    }
    // Other statuses without the header change nothing.
    if (status == 429) {
        std::chrono::seconds duration = kDefaultRetry;
        // parseSeconds writes nothing on failure, so the default survives until a date is tried.
        if (!parseSeconds(retryAfterHeader, duration)) {
            if (const auto date = parseHttpDate(retryAfterHeader)) {
                // A date already past asks for no wait; one too far ahead waits a day.
                // Counted in seconds: a date far ahead must not overflow the clock's ticks.
                const auto answered = std::chrono::floor<std::chrono::seconds>(wallNow);
                // The gap is clamped to between 0 and a day.
                const auto left = (*date - answered).count();
                duration = std::chrono::seconds(std::clamp<long long>(
                    left, 0, static_cast<long long>(kLongestLimitSeconds)));
            } else {
                duration = kDefaultRetry;
            }
        }
        // A 429 without the header limits every category.
        limit("", duration, now);
    }
}

bool RateLimits::isLimited(std::string_view category, Clock::time_point now) const {
    // The all-categories entry is checked first; a deadline stops limiting at the instant it is
    // reached.
    for (const std::string_view key : {std::string_view{}, category}) {
        const auto found = until_.find(key);
        if (found != until_.end() && now < found->second) {
            return true;
        }
    }
    return false;
}

}  // namespace telemetry
