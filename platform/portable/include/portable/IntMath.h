#pragma once

// Integer scaling shared by every layer (header-only, no system calls).

#include <cstdint>
#include <limits>

namespace portable {

// number * numerator / denominator, computed in 64 bits and rounded to the nearest integer,
// halves away from zero. Like the Windows call of the same name it answers -1 when the
// denominator is 0 or the result does not fit an int, so a caller ported from there keeps
// its checks. (Every DPI conversion of the program rounds this way.)
//
//   | call                    | answer |
//   |-------------------------|--------|
//   | mulDiv(12, 150, 100)    | 18     |
//   | mulDiv(-7, 1, 2)        | -4     |
//   | mulDiv(5, 5, 0)         | -1     |
//   | mulDiv(INT_MAX, 2, 1)   | -1     |
constexpr int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t divisor =
        denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    const std::int64_t dividend = product < 0 ? -product : product;  // |product| <= 2^62
    const std::int64_t magnitude = (dividend + divisor / 2) / divisor;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t limit = negative
                                   ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                   : std::numeric_limits<int>::max();
    if (magnitude > limit) {
        return -1;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace portable
