// The crash reporter's reading of the service's rate-limit answers: X-Sentry-Rate-Limits
// and Retry-After as any server might send them, in two answers one after the other.
// Input: per answer, a status byte, then "<rate limits>\n<retry after>", answers separated
// by a NUL byte.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "RateLimits.h"

namespace {

using telemetry::RateLimits;
using namespace std::chrono_literals;

struct Answer {
    int status = 200;
    std::string_view rateLimits;
    std::string_view retryAfter;
};

Answer answerFrom(std::string_view text) {
    Answer answer;
    if (text.empty()) {
        return answer;
    }
    constexpr int kStatuses[] = {200, 429, 413, 500};
    answer.status = kStatuses[static_cast<unsigned char>(text.front()) % 4];
    text.remove_prefix(1);
    const auto newline = text.find('\n');
    answer.rateLimits = text.substr(0, newline);
    answer.retryAfter = newline == std::string_view::npos ? "" : text.substr(newline + 1);
    return answer;
}

// Every category the answers could name, and the reporter's own.
std::vector<std::string> categoriesIn(std::string_view header) {
    std::vector<std::string> out{std::string(RateLimits::kError), std::string(RateLimits::kLogItem),
                                 "", "transaction"};
    std::string word;
    for (const char c : header) {
        if (c == ':' || c == ';' || c == ',' || c == ' ' || c == '\t') {
            if (!word.empty() && out.size() < 32) {
                out.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty() && out.size() < 32) {
        out.push_back(word);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const Answer first = answerFrom(input.substr(0, nul));
    const Answer second =
        answerFrom(nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1));

    const RateLimits::Clock::time_point now{std::chrono::hours(24 * 400)};
    const RateLimits::Clock::duration laters[] = {0s, 1s, 59s, 61s, 1h, 23h, 24h};
    std::vector<std::string> categories = categoriesIn(first.rateLimits);
    for (auto& category : categoriesIn(second.rateLimits)) {
        categories.push_back(std::move(category));
    }

    RateLimits limits;
    limits.update(first.status, first.rateLimits, first.retryAfter, now);
    std::vector<bool> before;
    for (const auto& category : categories) {
        bool limitedLater = false;
        // Walked backwards: a limit that holds at some time holds at every earlier time.
        for (auto later = std::rbegin(laters); later != std::rend(laters); ++later) {
            const bool limited = limits.isLimited(category, now + *later);
            FUZZ_CHECK(limited || !limitedLater);
            limitedLater = limited;
        }
        // No answer silences a category for more than a day.
        FUZZ_CHECK(!limits.isLimited(category, now + 24h));
        for (const auto later : laters) {
            before.push_back(limits.isLimited(category, now + later));
        }
    }

    // A second answer never shortens a limit the first one set: the longest one wins.
    limits.update(second.status, second.rateLimits, second.retryAfter, now);
    std::size_t at = 0;
    for (const auto& category : categories) {
        for (const auto later : laters) {
            FUZZ_CHECK(!before[at++] || limits.isLimited(category, now + later));
        }
        FUZZ_CHECK(!limits.isLimited(category, now + 24h));
    }
    return 0;
}
