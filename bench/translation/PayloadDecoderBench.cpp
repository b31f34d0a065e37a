// bench-payload-decoders: the LZMA decoders and payload readers on the embedded payload.
//
// 1. Every LZMA2 block of the payload decoded on one thread, by our LzmaDecoder and by the
//    LzmaDec.c that the lzma-dev package ships (driven chunk by chunk here, with the
//    dictionary the archive declares), as MiB of output per second.
// 2. The whole payload decoded by the strict reader (our index and decoder, blocks on
//    several threads), by the libarchive path as built (libarchive with the block decoder
//    alongside), and by libarchive alone, in milliseconds; each must give the same bytes.
//
// The best of --rounds N rounds (default 5) counts. The last line is
//   ours_mib_s=<n> lzmadec_mib_s=<n> strict_ms=<n> libarchive_path_ms=<n> libarchive_ms=<n>
//
// usage: bench-payload-decoders [--rounds N]

extern "C" {
#include "LzmaDec.h"
// Part of LzmaDec.c; its LZMA2 driver declares it the same way.
void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Lzma2Blocks.h"
#include "LzmaDecoder.h"
#include "PayloadReaderDetail.h"
#include "StrictPayload.h"
#include "translation/Payload.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace lzma2 = translation::lzma2;

void* allocate(void*, std::size_t size) {
    return std::malloc(size);
}
void release(void*, void* address) {
    std::free(address);
}
ISzAlloc kAlloc = {allocate, release};

// One LZMA2 block (starting with a dictionary reset) through LzmaDec.c, into `out`, which is
// also the dictionary. The declared dictionary size goes into the LZMA properties, so
// LzmaDec refuses matches beyond it.
bool decodeWithLzmaDec(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out,
                       std::uint32_t dictionarySize) {
    CLzmaDec decoder;
    LzmaDec_Construct(&decoder);
    decoder.dic = out.data();
    decoder.dicBufSize = out.size();
    decoder.dicPos = 0;
    decoder.prop.dicSize = dictionarySize;
    bool ok = true;
    std::size_t at = 0;
    while (ok && at < packed.size()) {
        const auto chunk = lzma2::readChunkHeader(packed, at);
        if (!chunk) {
            ok = false;
            break;
        }
        if (chunk->endOfStream()) {
            ok = at + 1 == packed.size() && decoder.dicPos == out.size();
            at = packed.size();
            break;
        }
        const std::uint8_t* data = packed.data() + at + chunk->headerSize;
        if (chunk->decodedSize > out.size() - decoder.dicPos) {
            ok = false;
            break;
        }
        if (chunk->stored()) {
            // Stored data needs no LZMA properties, only the dictionary's bookkeeping.
            LzmaDec_InitDicAndState(&decoder, chunk->control == 0x01, False);
            std::memcpy(out.data() + decoder.dicPos, data, chunk->decodedSize);
            if (decoder.checkDicSize == 0 &&
                decoder.prop.dicSize - decoder.processedPos <= chunk->decodedSize) {
                decoder.checkDicSize = decoder.prop.dicSize;
            }
            decoder.processedPos += static_cast<UInt32>(chunk->decodedSize);
            decoder.dicPos += chunk->decodedSize;
        } else {
            if (chunk->control >= 0xC0) {
                const std::uint8_t properties[5] = {
                    packed[at + 5], static_cast<std::uint8_t>(dictionarySize),
                    static_cast<std::uint8_t>(dictionarySize >> 8),
                    static_cast<std::uint8_t>(dictionarySize >> 16),
                    static_cast<std::uint8_t>(dictionarySize >> 24)};
                if (LzmaDec_AllocateProbs(&decoder, properties, 5, &kAlloc) != SZ_OK) {
                    ok = false;
                    break;
                }
            } else if (decoder.probs == nullptr) {
                ok = false;
                break;
            }
            const unsigned mode = (chunk->control >> 5) & 3;
            LzmaDec_InitDicAndState(&decoder, mode == 3, mode != 0);
            SizeT inSize = chunk->packedSize;
            ELzmaStatus status;
            const std::size_t limit = decoder.dicPos + chunk->decodedSize;
            ok = LzmaDec_DecodeToDic(&decoder, limit, data, &inSize, LZMA_FINISH_END, &status) ==
                     SZ_OK &&
                 inSize == chunk->packedSize && decoder.dicPos == limit;
        }
        at += chunk->headerSize + chunk->packedSize;
    }
    LzmaDec_FreeProbs(&decoder, &kAlloc);
    return ok && decoder.dicPos == out.size();
}

double bestMs(int rounds, const std::function<bool()>& run) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!run()) {
            std::fprintf(stderr, "a decoder failed\n");
            std::exit(1);
        }
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    const auto archive = translation::embeddedPayloadArchive();
    const auto plan = translation::strict::plan(archive);
    if (!plan) {
        std::fprintf(stderr, "no embedded payload archive the strict reader takes\n");
        return 1;
    }

    // 1. The blocks, one thread.
    struct Job {
        std::span<const std::uint8_t> packed;
        lzma2::Block block;
        std::uint32_t dictionarySize;
    };
    std::vector<Job> jobs;
    std::size_t total = 0;
    for (std::size_t f = 0; f < plan->index.folders.size(); ++f) {
        const auto& folder = plan->index.folders[f];
        for (const auto& block : plan->folderBlocks[f]) {
            jobs.push_back({folder.packed, block, folder.dictionarySize});
            total += block.outSize;
        }
    }
    std::vector<std::uint8_t> ours(total);
    std::vector<std::uint8_t> theirs(total);
    const auto decodeAll = [&](std::vector<std::uint8_t>& out, bool withLzmaDec) {
        std::size_t at = 0;
        for (const auto& job : jobs) {
            const auto target = std::span(out).subspan(at, job.block.outSize);
            const bool ok =
                withLzmaDec ? decodeWithLzmaDec(
                                  job.packed.subspan(job.block.packedBegin,
                                                     job.block.packedEnd - job.block.packedBegin),
                                  target, job.dictionarySize)
                            : lzma2::decodeBlock(job.packed, job.block, target, job.dictionarySize);
            if (!ok) {
                std::fprintf(stderr, "%s: the block at %zu does not decode\n",
                             withLzmaDec ? "LzmaDec.c" : "LzmaDecoder", job.block.outBegin);
                return false;
            }
            at += job.block.outSize;
        }
        return true;
    };
    const double oursMs = bestMs(rounds, [&] { return decodeAll(ours, false); });
    const double theirsMs = bestMs(rounds, [&] { return decodeAll(theirs, true); });
    if (ours != theirs) {
        std::fprintf(stderr, "the two LZMA decoders disagree\n");
        return 1;
    }
    const double mib = static_cast<double>(total) / (1024.0 * 1024.0);
    std::printf(
        "%zu blocks, %.1f MiB: LzmaDecoder %.0f ms (%.1f MiB/s), LzmaDec.c %.0f ms "
        "(%.1f MiB/s)\n",
        jobs.size(), mib, oursMs, mib * 1000 / oursMs, theirsMs, mib * 1000 / theirsMs);

    // 2. The readers, whole payload.
    translation::PayloadData strict;
    translation::PayloadData chosen;
    translation::PayloadData alone;
    const double strictMs =
        bestMs(rounds, [&] { return translation::strict::extract(archive, strict, false); });
    const double chosenMs =
        bestMs(rounds, [&] { return translation::extractPayload(archive, chosen); });
    const double aloneMs = bestMs(
        rounds, [&] { return translation::detail::extractPayloadWithLibarchive(archive, alone); });
    if (strict != chosen || strict != alone) {
        std::fprintf(stderr, "the readers disagree\n");
        return 1;
    }
    std::printf(
        "whole payload: strict reader %.0f ms, libarchive path %.0f ms, libarchive "
        "alone %.0f ms\n",
        strictMs, chosenMs, aloneMs);
    std::printf(
        "ours_mib_s=%.1f lzmadec_mib_s=%.1f strict_ms=%.0f libarchive_path_ms=%.0f "
        "libarchive_ms=%.0f\n",
        mib * 1000 / oursMs, mib * 1000 / theirsMs, strictMs, chosenMs, aloneMs);
    return 0;
}
