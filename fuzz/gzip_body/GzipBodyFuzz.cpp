// The Windows HTTPS layer's gzip body decoder (platform/src/GzipBody.h), with any bytes as
// the body and any split of them into the chunks the network delivers. Input: a byte that
// picks the body limit, four bytes that seed the chunk sizes, then the body as sent.
//
// The oracle: however the body is split, the decoder answers as it does for the body in
// one piece (success, end of the member, the bytes), and never keeps more than the limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Check.h"
#include "GzipBody.h"

namespace {

using platform::detail::BodySink;
using platform::detail::GzipDecoder;

struct Decoded {
    bool ok = true;
    bool finished = false;
    std::string body;
};

// Chunk sizes from a small generator: mostly short, sometimes empty, sometimes long.
class ChunkSizes {
public:
    explicit ChunkSizes(std::uint32_t seed) : state_(seed | 1) {}
    std::size_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        switch (state_ % 8) {
            case 0:
                return 0;
            case 1:
                return 1 + state_ % 70000;
            default:
                return 1 + state_ % 64;
        }
    }

private:
    std::uint32_t state_;
};

Decoded decode(std::string_view sent, std::size_t limit, ChunkSizes* sizes) {
    Decoded out;
    BodySink sink(out.body, limit);
    GzipDecoder decoder;
    std::size_t at = 0;
    do {
        const std::size_t length = sizes ? std::min(sizes->next(), sent.size() - at) : sent.size();
        out.ok = decoder.feed(sent.data() + at, length, sink);
        at += length;
    } while (out.ok && at < sent.size());
    out.finished = decoder.finished();
    FUZZ_CHECK(out.body.size() <= limit);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    constexpr std::size_t kLimits[] = {0, 1, 100, 16 * 1024, 1024 * 1024};
    const std::size_t limit = kLimits[data[0] % 5];
    const std::uint32_t seed = static_cast<std::uint32_t>(data[1]) | (data[2] << 8) |
                               (data[3] << 16) | (static_cast<std::uint32_t>(data[4]) << 24);
    const std::string_view sent(reinterpret_cast<const char*>(data + 5), size - 5);

    const Decoded whole = decode(sent, limit, nullptr);
    ChunkSizes sizes(seed);
    const Decoded chunked = decode(sent, limit, &sizes);
    FUZZ_CHECK(whole.ok == chunked.ok);
    if (whole.ok) {
        FUZZ_CHECK(whole.finished == chunked.finished);
        FUZZ_CHECK(whole.body == chunked.body);
    }
    return 0;
}
