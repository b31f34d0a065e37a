#include "BlockFinishing.h"

#include "Crc32.h"

namespace translation {

void finishInOrder(FileJob& job, std::vector<std::uint8_t>& out, std::size_t block) {
    {
        std::lock_guard lock(job.mutex);
        job.decoded[block] = true;
        if (job.finishing) {
            return;  // the thread at work picks it up
        }
        job.finishing = true;
    }
    for (;;) {
        std::size_t readyEnd = 0;
        {
            std::lock_guard lock(job.mutex);
            if (job.nextToFinish == job.blocks.size() || !job.decoded[job.nextToFinish]) {
                job.finishing = false;
                return;
            }
            const auto& next = job.blocks[job.nextToFinish++];
            readyEnd = next.outBegin + next.outSize;
        }
        std::size_t final = readyEnd;
        if (job.stream.x86Filter) {
            final =
                job.finished + job.x86.convert(out.data() + job.finished, readyEnd - job.finished,
                                               static_cast<std::uint32_t>(job.finished));
            if (readyEnd == out.size()) {
                final = readyEnd;  // the filter leaves the last few bytes as they are
            }
        }
        job.crc = crc32(std::span(out).subspan(job.finished, final - job.finished), job.crc);
        job.finished = final;
    }
}

}  // namespace translation
