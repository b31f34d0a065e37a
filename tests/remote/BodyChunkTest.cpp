// The libcurl write callback's bookkeeping of the download (Linux).

#include <gtest/gtest.h>

#include <string>

#include "Transfer.h"
#include "remote/Response.h"

namespace {

// The write callback's bookkeeping, including chunks no real transfer can produce.
TEST(BodyChunkTest, TakesWholeChunksWithinTheLimit) {
    constexpr std::size_t kMax = boosters::kMaxBodyBytes;
    constexpr std::size_t kHuge = static_cast<std::size_t>(-1) / 2 + 1;
    struct Case {
        const char* what;
        std::size_t already;
        std::size_t size;
        std::size_t count;
        std::size_t taken;
    };
    const Case cases[] = {
        {"first chunk", 0, 1, 5, 5},
        {"fills the limit exactly", kMax - 10, 2, 5, 10},
        {"one byte past the limit", kMax - 10, 1, 11, 0},
        {"anything once full", kMax, 1, 1, 0},
        {"size times count overflows", 0, kHuge, 2, 0},
        {"empty chunk", 0, 0, 7, 0},
    };
    const std::string source(16, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body(c.already, 'b');
        // A refused chunk is never read, so the overflowing cases may name more bytes than exist.
        const std::size_t taken =
            boosters::detail::appendBodyChunk(body, source.data(), c.size, c.count);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(body.size(), c.already + c.taken);
    }
}

}  // namespace
