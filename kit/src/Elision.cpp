#include "kit/Elision.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kit {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Whether the character starting at `at` joins the one before it: a combining diacritic
// (U+0300..U+036F), a variation selector (U+FE00..U+FE0F) or the zero-width joiner
// (U+200D); or the character before `at` is that joiner.
bool joinsPrevious(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at + 1 < text.size()) {
        const unsigned char b0 = byte(at);
        const unsigned char b1 = byte(at + 1);
        if ((b0 == 0xCC && b1 >= 0x80) || (b0 == 0xCD && b1 <= 0xAF)) {
            return true;  // U+0300..U+036F
        }
        if (at + 2 < text.size()) {
            const unsigned char b2 = byte(at + 2);
            if (b0 == 0xEF && b1 == 0xB8 && b2 >= 0x80 && b2 <= 0x8F) {
                return true;  // U+FE00..U+FE0F
            }
            if (b0 == 0xE2 && b1 == 0x80 && b2 == 0x8D) {
                return true;  // U+200D
            }
        }
    }
    return at >= 3 && text.substr(at - 3, 3) == "\xE2\x80\x8D";
}

// Where a kept end of `text` may start: every character boundary that does not split a
// character from its combining marks, in increasing order.
std::vector<std::size_t> cutPoints(std::string_view text, std::size_t from) {
    std::vector<std::size_t> points;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i])) && !joinsPrevious(text, i)) {
            points.push_back(i);
        }
    }
    return points;
}

// The first of `starts` (increasing) at which `fits` holds, assuming that a later start
// (a shorter end) fits whenever an earlier one does; starts.size() when none does.
template <typename Fits>
std::size_t firstFitting(const std::vector<std::size_t>& starts, Fits fits) {
    std::size_t low = 0;
    std::size_t high = starts.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (fits(starts[mid])) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

}  // namespace

std::string elidePath(std::string_view path, int width,
                      const std::function<int(std::string_view)>& measure) {
    if (measure(path) <= width) {
        return std::string(path);
    }
    const std::string ellipsis(kEllipsis);
    auto fitsWith = [&](std::string_view head, std::string_view tail) {
        std::string shown;
        shown.reserve(head.size() + ellipsis.size() + tail.size());
        shown.append(head).append(ellipsis).append(tail);
        return measure(shown) <= width;
    };

    // The last folder: after the last separator that has something after it.
    std::size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) {
        --end;
    }
    std::size_t last = end;
    while (last > 0 && !isSeparator(path[last - 1])) {
        --last;
    }
    // Tails that start at a separator, from the longest to the shortest ("\苍澜之冠2\VESK2",
    // "\VESK2"); the root (up to the first separator) is never part of one.
    std::size_t rootEnd = 0;
    while (rootEnd < path.size() && !isSeparator(path[rootEnd])) {
        ++rootEnd;
    }
    std::vector<std::size_t> tails;
    for (std::size_t i = rootEnd + 1; i < last; ++i) {
        if (isSeparator(path[i]) && !isSeparator(path[i - 1])) {
            tails.push_back(i);
        }
    }
    if (last > 0 && (tails.empty() || tails.back() != last - 1)) {
        tails.push_back(last - 1);
    }
    if (last == 0 || tails.empty() || !fitsWith({}, path.substr(tails.back()))) {
        // Not even "…" and the last folder fit: the end of the path, character by
        // character.
        const std::vector<std::size_t> starts = cutPoints(path, 1);
        const std::size_t at = firstFitting(
            starts, [&](std::size_t start) { return fitsWith({}, path.substr(start)); });
        return at < starts.size() ? ellipsis + std::string(path.substr(starts[at])) : ellipsis;
    }

    // The root first when it fits beside the last folder, then the longest tail, then the
    // longest start of the path (up to a separator) beside it.
    const std::string_view root = path.substr(0, std::min(rootEnd + 1, path.size()));
    const std::string_view minimumHead =
        rootEnd < tails.front() && fitsWith(root, path.substr(tails.back())) ? root
                                                                             : std::string_view{};
    const std::size_t at = firstFitting(
        tails, [&](std::size_t start) { return fitsWith(minimumHead, path.substr(start)); });
    const std::size_t tail = tails[at];
    std::string_view head = minimumHead;
    for (std::size_t i = head.size(); i < tail; ++i) {
        if (!isSeparator(path[i])) {
            continue;
        }
        if (!fitsWith(path.substr(0, i + 1), path.substr(tail))) {
            break;  // a longer start is wider still
        }
        head = path.substr(0, i + 1);
    }
    return std::string(head) + ellipsis + std::string(path.substr(tail));
}

}  // namespace kit
