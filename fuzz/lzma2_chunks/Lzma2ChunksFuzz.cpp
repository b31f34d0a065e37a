// The payload reader's LZMA2 block decoder with any bytes as the packed stream, checked
// against liblzma.
//
// Input: two bytes giving the decoded size in units of 16 bytes (little-endian), one byte
// that is LZMA2's dictionary property (taken modulo 41), then the LZMA2 stream.
//
// Oracle: whenever the block decoder accepts a stream, whole or cut into blocks at its
// dictionary resets and decoded block by block, liblzma decodes it with the same declared
// dictionary to the same bytes without an error. So a match that reaches beyond the
// declared dictionary, which liblzma refuses, must be refused here too.

#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "Check.h"
#include "Lzma2Blocks.h"
#include "LzmaDecoder.h"

namespace {

// liblzma's raw LZMA2 decoder over the whole stream: the bytes it produces before it stops
// or fails, and whether it failed.
bool decodeWithLiblzma(std::span<const std::uint8_t> stream, std::size_t size,
                       std::uint32_t dictionarySize, std::vector<std::uint8_t>& out) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 0);
    // No match can reach further back than the output is long, so a dictionary beyond the
    // output's size (rounded as liblzma rounds it) changes nothing and costs only memory.
    const std::size_t enough =
        (std::max<std::size_t>(size, LZMA_DICT_SIZE_MIN) + 15) & ~std::size_t{15};
    options.dict_size = static_cast<std::uint32_t>(std::min<std::size_t>(dictionarySize, enough));
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream decoder = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&decoder, filters) != LZMA_OK) {
        return false;
    }
    out.assign(size, 0);
    decoder.next_in = stream.data();
    decoder.avail_in = stream.size();
    decoder.next_out = out.data();
    decoder.avail_out = out.size();
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK && decoder.avail_in != 0) {
        const std::size_t before = decoder.avail_in + decoder.avail_out;
        status = lzma_code(&decoder, LZMA_RUN);
        if (decoder.avail_in + decoder.avail_out == before) {
            break;
        }
    }
    const bool ok = (status == LZMA_OK || status == LZMA_STREAM_END) && decoder.avail_out == 0;
    lzma_end(&decoder);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t outSize = (static_cast<std::size_t>(data[0]) | data[1] << 8) * 16;
    const std::uint32_t dictionarySize =
        *translation::lzma2::dictionarySize(static_cast<std::uint8_t>(data[2] % 41));
    const std::span<const std::uint8_t> stream(data + 3, size - 3);

    std::vector<std::uint8_t> reference;
    const bool referenceOk = decodeWithLiblzma(stream, outSize, dictionarySize, reference);

    // One block: the decoder takes the stream whole.
    std::vector<std::uint8_t> whole(outSize);
    if (translation::lzma2::decodeChunks(stream, whole, dictionarySize)) {
        FUZZ_CHECK(referenceOk);
        FUZZ_CHECK(reference == whole);
    }

    // Several blocks, each decoded on its own.
    const auto blocks = translation::lzma2::splitAtDictionaryResets(stream, outSize);
    if (!blocks) {
        return 0;
    }
    std::vector<std::uint8_t> pieced(outSize);
    for (const auto& block : *blocks) {
        if (!translation::lzma2::decodeBlock(
                stream, block, std::span(pieced).subspan(block.outBegin, block.outSize),
                dictionarySize)) {
            return 0;
        }
    }
    FUZZ_CHECK(referenceOk);
    FUZZ_CHECK(reference == pieced);
    return 0;
}
