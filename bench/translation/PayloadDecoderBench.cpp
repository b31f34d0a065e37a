// bench-payload-decoders: the LZMA decoders and payload readers on the embedded payload.
//
// 1. Every LZMA2 block of the payload decoded on one thread by the block decoder (LzmaDec.c
//    from lzma-dev, driven chunk by chunk by LzmaDecoder.cpp), as MiB of output per second.
//    It replaced a hand-written decoder that was no faster: over repeated runs on a shared
//    2-core machine, 47-53 MiB/s against LzmaDec.c's 40-58 MiB/s (both slower under load).
// 2. The whole payload decoded by the payload reader (our index and decoder, blocks on
//    several threads) and by libarchive alone (one thread, the payload oracle's walk), in
//    milliseconds; both must give the same bytes.
//
// The best of --rounds N rounds (default 5) counts. The last line is
//   block_mib_s=<n> reader_ms=<n> libarchive_ms=<n>
//
// usage: bench-payload-decoders [--rounds N]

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
#include "PayloadOracle.h"
#include "StrictPayload.h"
#include "translation/Payload.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace lzma2 = translation::lzma2;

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
    std::vector<std::uint8_t> out(total);
    const double blocksMs = bestMs(rounds, [&] {
        std::size_t at = 0;
        for (const auto& job : jobs) {
            if (!lzma2::decodeBlock(job.packed, job.block,
                                    std::span(out).subspan(at, job.block.outSize),
                                    job.dictionarySize)) {
                return false;
            }
            at += job.block.outSize;
        }
        return true;
    });
    const double mib = static_cast<double>(total) / (1024.0 * 1024.0);
    std::printf("%zu blocks, %.1f MiB on one thread: %.0f ms (%.1f MiB/s)\n", jobs.size(), mib,
                blocksMs, mib * 1000 / blocksMs);

    // 2. The readers, whole payload.
    translation::PayloadData reader;
    translation::PayloadData alone;
    const double readerMs =
        bestMs(rounds, [&] { return translation::extractPayload(archive, reader); });
    const double aloneMs =
        bestMs(rounds, [&] { return translation::oracle::extractWithLibarchive(archive, alone); });
    if (reader != alone) {
        std::fprintf(stderr, "the readers disagree\n");
        return 1;
    }
    std::printf("whole payload: payload reader %.0f ms, libarchive alone %.0f ms\n", readerMs,
                aloneMs);
    std::printf("block_mib_s=%.1f reader_ms=%.0f libarchive_ms=%.0f\n", mib * 1000 / blocksMs,
                readerMs, aloneMs);
    return 0;
}
