/*
 * Reads the payload archive and decodes it on several threads. plan reads the archive's index,
 * admits each entry through PayloadEntryRules, and splits every LZMA2 folder at its dictionary
 * resets into blocks that can be decoded apart. extract builds one job per folder, makes the
 * output pages resident in parallel, and decodes all blocks largest first. It then checks each
 * folder's size and CRC, and each payload file's CRC, copying files out of shared folder buffers.
 * refuse carries the reason for every rejection.
 */
#include "StrictPayload.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>

#include "BlockFinishing.h"
#include "Crc32.h"
#include "LzmaDecoder.h"
#include "ParallelRunner.h"
#include "PayloadRules.h"
#include "platform/MappedPages.h"

namespace translation::strict {
namespace {

// Returns false so that extract can `return refuse(...)` directly; plan ignores the result.
bool refuse(std::string* why, std::string reason) {
    if (why != nullptr) {
        *why = std::move(reason);
    }
    return false;
}

// Sizes `out` to `size` bytes with its pages resident. Fresh memory costs a page fault per
// page when first written, a good part of the decoding time for tens of MiB; so the pages
// are made resident on every thread at once (in huge pages where the system allows).
void prepareOutputs(const std::vector<std::pair<std::vector<std::uint8_t>*, std::size_t>>& outs) {
    // 4 MiB pieces: a 10 MiB buffer is populated as pieces of 4, 4 and 2 MiB, one per parallel
    // job.
    constexpr std::size_t kPiece = 4u << 20;
    struct Piece {
        std::uint8_t* begin;
        std::size_t size;
    };
    std::vector<Piece> pieces;
    for (const auto& [out, size] : outs) {
        // Drops any earlier contents so that the reserve below provides the storage whose pages
        // are populated.
        out->clear();
        out->shrink_to_fit();
        out->reserve(size);
        platform::adviseHugePages(out->data(), out->capacity());
        // Pieces cover the whole capacity, which may exceed `size`.
        for (std::size_t at = 0; at < out->capacity(); at += kPiece) {
            pieces.push_back({out->data() + at, std::min(kPiece, out->capacity() - at)});
        }
    }
    runInParallel(pieces.size(), [&](std::size_t i) {
        platform::populatePages(pieces[i].begin, pieces[i].size);
        return true;
    });
    // Resizing within the reserved capacity does not reallocate, so the populated pages and the
    // pointers taken from them stay valid.
    for (const auto& [out, size] : outs) {
        out->resize(size);
    }
}

}  // namespace

std::optional<Plan> plan(std::span<const std::uint8_t> archive, std::string* why) {
    if (archive.empty()) {
        refuse(why, "the archive is empty");
        return std::nullopt;
    }
    std::string reason;
    auto index = sevenzip::readArchiveIndex(archive, &reason);
    if (!index) {
        refuse(why, reason);
        return std::nullopt;
    }
    Plan result;
    PayloadEntryRules rules;
    for (std::size_t i = 0; i < index->entries.size(); ++i) {
        const auto& entry = index->entries[i];
        // Directories are skipped. Any other kind of entry that is not a regular file refuses the
        // whole archive.
        if (entry.kind == sevenzip::EntryKind::Directory) {
            continue;
        }
        if (entry.kind != sevenzip::EntryKind::RegularFile) {
            refuse(why, std::string(kNotARegularFile));
            return std::nullopt;
        }
        const auto admitted = rules.admitFile(entry.name, entry.size, reason);
        if (!admitted) {
            refuse(why, reason);
            return std::nullopt;
        }
        // admitFile returns the payload file's slot; `entry` maps that slot to the entry's
        // position in the index.
        result.entry[*admitted] = i;
    }
    // Lets the rules judge the whole set of entries once every entry has been admitted on its own.
    if (!rules.complete(reason)) {
        refuse(why, reason);
        return std::nullopt;
    }
    // Every stream belongs to a payload file, so no folder is larger than both together.
    for (const auto& folder : index->folders) {
        // An empty block list keeps folderBlocks indexed by folder.
        if (folder.method != sevenzip::Method::Lzma2) {
            result.folderBlocks.emplace_back();
            continue;
        }
        auto blocks = lzma2::splitAtDictionaryResets(folder.packed, folder.size);
        if (!blocks) {
            refuse(why, "a block's LZMA2 stream is damaged");
            return std::nullopt;
        }
        result.folderBlocks.push_back(std::move(*blocks));
    }
    result.index = std::move(*index);
    return result;
}

bool extract(std::span<const std::uint8_t> archive, PayloadData& data, bool releaseConsumed,
             std::string* why) {
    auto planned = plan(archive, why);
    if (!planned) {
        return false;
    }
    if (releaseConsumed) {
        // The plan read every chunk header, which brought in every page of the archive;
        // they come back a few at a time as the blocks are decoded.
        platform::releaseMappedPages(archive.data(), archive.size());
    }
    const auto& index = planned->index;

    // One job per folder, decoded straight into the payload file's buffer when the folder
    // holds that file alone, else into a buffer of its own that is split up afterwards.
    std::deque<FileJob> jobs;
    std::vector<std::vector<std::uint8_t>> shared(index.folders.size());
    std::vector<std::vector<std::uint8_t>*> outputs(index.folders.size(), nullptr);
    std::vector<std::size_t> filesIn(index.folders.size(), 0);
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        // Counts the payload files in each folder; a folder can decode straight into a file's
        // buffer only when the count is 1.
        ++filesIn[index.entries[planned->entry[i]].folder];
    }
    std::vector<std::pair<std::vector<std::uint8_t>*, std::size_t>> sized;
    for (std::size_t f = 0; f < index.folders.size(); ++f) {
        const auto& folder = index.folders[f];
        FileJob& job = jobs.emplace_back();
        job.index = f;
        job.stream = folder;
        job.blocks = planned->folderBlocks[f];
        if (folder.method != sevenzip::Method::Lzma2) {
            // Stored data and an LZMA stream are one block each.
            job.blocks.push_back(
                {0, folder.packed.size(), 0, static_cast<std::size_t>(folder.size)});
        }
        // One flag per block, for finishInOrder.
        job.decoded.assign(job.blocks.size(), false);
        outputs[f] = &shared[f];
        for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
            const auto& entry = index.entries[planned->entry[i]];
            // Example: a folder holding one 5 MiB file whose size equals the folder's size decodes
            // into data[i]. A folder holding two files keeps its shared buffer.
            if (entry.folder == f && filesIn[f] == 1 && entry.size == folder.size) {
                outputs[f] = &data[i];
            }
        }
        // Every folder's output, direct or shared, is sized and populated once.
        sized.emplace_back(outputs[f], static_cast<std::size_t>(folder.size));
    }
    prepareOutputs(sized);

    struct Task {
        FileJob* job;
        std::size_t block;
    };
    std::vector<Task> tasks;
    for (auto& job : jobs) {
        for (std::size_t b = 0; b < job.blocks.size(); ++b) {
            tasks.push_back({&job, b});
        }
    }
    // Largest first, so that the threads end at about the same time.
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
        return a.job->blocks[a.block].outSize > b.job->blocks[b.block].outSize;
    });
    std::atomic<bool> failed{false};
    runInParallel(tasks.size(), [&](std::size_t t) {
        FileJob& job = *tasks[t].job;
        const auto& block = job.blocks[tasks[t].block];
        auto& out = *outputs[job.index];
        bool decoded = true;
        switch (job.stream.method) {
            case sevenzip::Method::Copy:
                // A stored folder is one block: the packed bytes are the output.
                std::memcpy(out.data(), job.stream.packed.data(), job.stream.packed.size());
                break;
            case sevenzip::Method::Lzma:
                // An LZMA stream has no dictionary resets, so one task decodes it whole.
                decoded = lzma2::decodeLzma(job.stream.packed, job.stream.lzmaProperties, out);
                break;
            case sevenzip::Method::Lzma2:
                // Each block writes only its own slice at outBegin, so concurrent tasks never
                // share output bytes.
                decoded = lzma2::decodeBlock(job.stream.packed, block,
                                             std::span(out).subspan(block.outBegin, block.outSize),
                                             job.stream.dictionarySize, releaseConsumed);
                break;
        }
        if (!decoded) {
            // Only the flag is read after the parallel run; the failure is reported once, below.
            failed = true;
            return false;
        }
        if (releaseConsumed) {
            platform::releaseMappedPages(job.stream.packed.data() + block.packedBegin,
                                         block.packedEnd - block.packedBegin);
        }
        // The checks below read job.finished and job.crc.
        finishInOrder(job, out, tasks[t].block);
        return true;
    });
    if (failed) {
        return refuse(why, "a payload file does not decode whole");
    }

    for (const auto& job : jobs) {
        // Every folder must have been finished to its full size, and must match its CRC when it
        // has one.
        if (job.finished != job.stream.size || (job.stream.hasCrc && job.crc != job.stream.crc)) {
            return refuse(why, "a block of the archive fails its CRC");
        }
    }
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        const auto& entry = index.entries[planned->entry[i]];
        const auto& job = jobs[entry.folder];
        // A file decoded in place is the folder's whole output, so the folder's running CRC is the
        // file's CRC.
        if (outputs[entry.folder] == &data[i]) {
            if (job.crc != entry.crc) {
                return refuse(why, "a payload file fails its CRC: " + entry.name);
            }
            continue;
        }
        // A file in a shared buffer is cut out at its offset and size, checked, and only then
        // copied into data[i].
        const auto part = std::span<const std::uint8_t>(*outputs[entry.folder])
                              .subspan(static_cast<std::size_t>(entry.offset),
                                       static_cast<std::size_t>(entry.size));
        if (crc32(part) != entry.crc) {
            return refuse(why, "a payload file fails its CRC: " + entry.name);
        }
        data[i].assign(part.begin(), part.end());
    }
    return true;
}

}  // namespace translation::strict
