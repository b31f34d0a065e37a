#pragma once

// A payload file whose LZMA2 stream has dictionary resets, decoded block by block on
// several threads. The blocks are finished in order as they arrive: the x86 filter and the
// CRC run over the file front to back, by whichever thread completes the next block.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Lzma2Blocks.h"
#include "SevenZipIndex.h"
#include "X86Filter.h"

namespace translation {

struct FileJob {
    std::size_t index = 0;
    sevenzip::StoredStream stream;
    std::vector<lzma2::Block> blocks;

    std::mutex mutex;
    std::vector<bool> decoded;  // per block
    std::size_t nextToFinish = 0;
    bool finishing = false;  // a thread is running the filter and CRC

    // Touched only by the finishing thread.
    X86Decoder x86;
    std::size_t finished = 0;  // bytes that are final and counted in the CRC
    std::uint32_t crc = 0;
};

// Marks `block` of `job` decoded into `out`, then runs the filter and CRC over every block
// that is decoded and next in line, unless another thread already does.
void finishInOrder(FileJob& job, std::vector<std::uint8_t>& out, std::size_t block);

}  // namespace translation
