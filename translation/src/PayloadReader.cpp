// The payload reader's decode strategy: decodes the two payload files from a 7z archive
// held in memory.
//
// The strict reader's checks that need no decoding (StrictPayload.h: the index, the entry
// rules, the LZMA2 chunk layout) come first, so that an archive the strict reader refuses
// is refused here too and the two readers never differ in what they take.
//
// libarchive (through the archive walk, PayloadArchiveWalk.h) decodes LZMA2 on one thread.
// When a payload file's LZMA2 stream resets its dictionary along the way (as a
// multi-threaded packer writes it), its blocks are decoded on several threads instead,
// straight into the output, while libarchive still reads and checks every entry; the CRC
// from the archive's header checks the result (BlockFinishing.h).

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BlockFinishing.h"
#include "Lzma2Blocks.h"
#include "ParallelRunner.h"
#include "PayloadArchiveWalk.h"
#include "PayloadReaderDetail.h"
#include "SevenZipIndex.h"
#include "StrictPayload.h"
#include "platform/MappedPages.h"
#include "translation/Payload.h"

namespace translation {
namespace {

// Decodes the two payload files at the same time, each by a reader of its own over the same
// bytes. The pak's reader checks every entry of the archive and decodes the pak; the dll's
// reader decodes (and CRC-checks) the dll and stops. In a non-solid archive nothing is
// decoded twice; libarchive skips an untouched block without decoding it.
bool extractWithTwoReaders(std::span<const std::uint8_t> bytes, PayloadData& data,
                           bool releaseConsumed) {
    static_assert(kPayloadFileCount == 2);
    bool firstOk = false;
    std::exception_ptr firstError;
    std::thread first;
    try {
        first = std::thread([&] {
            try {
                firstOk =
                    readArchive(bytes, data, {true, false}, Scope::UpToWanted, releaseConsumed);
            } catch (...) {
                firstError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: one reader does it all.
        return readArchive(bytes, data, {true, true}, Scope::WholeArchive, releaseConsumed);
    }
    bool secondOk = false;
    std::exception_ptr secondError;
    try {
        secondOk = readArchive(bytes, data, {false, true}, Scope::WholeArchive, releaseConsumed);
    } catch (...) {
        secondError = std::current_exception();
    }
    first.join();
    if (firstError || secondError) {
        std::rethrow_exception(firstError ? firstError : secondError);
    }
    return firstOk && secondOk;
}

enum class Outcome { Accepted, Refused, Undecided };

// Sizes the output buffers of the jobs. Fresh memory costs a page fault per page when it is
// first written, which for some 60 MiB is a good part of the whole decoding time; so the
// pages are made resident on every thread at once (in huge pages where the system allows),
// before the buffers are filled.
void prepareOutputs(std::deque<FileJob>& jobs, PayloadData& data) {
    constexpr std::size_t kPiece = 4u << 20;
    struct Piece {
        std::uint8_t* begin;
        std::size_t size;
    };
    std::vector<Piece> pieces;
    for (auto& job : jobs) {
        auto& out = data[job.index];
        out.clear();
        out.shrink_to_fit();
        out.reserve(static_cast<std::size_t>(job.stream.size));
        platform::adviseHugePages(out.data(), out.capacity());
        for (std::size_t at = 0; at < out.capacity(); at += kPiece) {
            pieces.push_back({out.data() + at, std::min(kPiece, out.capacity() - at)});
        }
    }
    runInParallel(pieces.size(), [&](std::size_t i) {
        platform::populatePages(pieces[i].begin, pieces[i].size);
        return true;
    });
    for (auto& job : jobs) {
        data[job.index].resize(static_cast<std::size_t>(job.stream.size));
    }
}

// Decodes the archive with libarchive checking the entries (and decoding any payload file
// not in `jobs`) while the jobs' blocks are decoded alongside. Refused only on libarchive's
// word. Undecided when a block does not decode, a CRC does not match, or libarchive and the
// index disagree about a size: the caller then leaves everything to libarchive, which
// decides whether the archive is damaged.
Outcome extractInBlocks(std::span<const std::uint8_t> bytes, std::deque<FileJob>& jobs,
                        PayloadData& data, bool releaseConsumed) {
    FileSet byLibarchive{};
    byLibarchive.fill(true);
    for (auto& job : jobs) {
        byLibarchive[job.index] = false;
        job.decoded.assign(job.blocks.size(), false);
    }
    prepareOutputs(jobs, data);

    // Task 0 is libarchive's pass; then the blocks, largest first so that the threads end
    // at about the same time.
    struct Task {
        FileJob* job = nullptr;
        std::size_t block = 0;
    };
    std::vector<Task> tasks{{}};
    for (auto& job : jobs) {
        for (std::size_t i = 0; i < job.blocks.size(); ++i) {
            tasks.push_back({&job, i});
        }
    }
    std::stable_sort(tasks.begin() + 1, tasks.end(), [](const Task& a, const Task& b) {
        return a.job->blocks[a.block].outSize > b.job->blocks[b.block].outSize;
    });

    FileSizes listedSizes{};
    std::atomic<bool> refused{false};    // libarchive refused the archive
    std::atomic<bool> undecided{false};  // a block did not decode; libarchive will tell why
    runInParallel(tasks.size(), [&](std::size_t t) {
        const Task& task = tasks[t];
        if (task.job == nullptr) {
            refused = !readArchive(bytes, data, byLibarchive, Scope::WholeArchive, releaseConsumed,
                                   &listedSizes);
            return !refused;
        }
        FileJob& job = *task.job;
        const auto& block = job.blocks[task.block];
        auto& out = data[job.index];
        if (!lzma2::decodeBlock(job.stream.packed, block,
                                std::span(out).subspan(block.outBegin, block.outSize),
                                job.stream.dictionarySize, releaseConsumed)) {
            undecided = true;
            return false;
        }
        if (releaseConsumed) {
            platform::releaseMappedPages(job.stream.packed.data() + block.packedBegin,
                                         block.packedEnd - block.packedBegin);
        }
        finishInOrder(job, out, task.block);
        return true;
    });
    if (refused) {
        return Outcome::Refused;
    }
    if (undecided) {
        return Outcome::Undecided;
    }
    for (const auto& job : jobs) {
        if (listedSizes[job.index] != job.stream.size || job.finished != job.stream.size ||
            job.crc != job.stream.crc) {
            return Outcome::Undecided;
        }
    }
    return Outcome::Accepted;
}

// The payload files that can be decoded in blocks: each named once in the index, stored
// as the block decoder expects, within the size limit, with more than one block.
std::deque<FileJob> planBlockJobs(std::span<const std::uint8_t> bytes) {
    std::deque<FileJob> jobs;
    const auto index = sevenzip::readIndex(bytes);
    if (!index) {
        return jobs;
    }
    for (std::size_t i = 0; i < kPayloadFileCount; ++i) {
        const sevenzip::IndexEntry* match = nullptr;
        std::size_t matches = 0;
        for (const auto& entry : *index) {
            if (payloadNameMatches(entry.name, i)) {
                match = &entry;
                ++matches;
            }
        }
        if (matches != 1 || !match->stream || match->stream->size == 0 ||
            match->stream->size > kMaxPayloadFileSize) {
            continue;
        }
        auto blocks = lzma2::splitAtDictionaryResets(match->stream->packed, match->stream->size);
        if (!blocks) {
            continue;
        }
        FileJob& job = jobs.emplace_back();
        job.index = i;
        job.stream = *match->stream;
        job.blocks = std::move(*blocks);
    }
    // Blocks pay off only when some file has several; otherwise libarchive decodes all.
    const bool worthIt = std::any_of(jobs.begin(), jobs.end(),
                                     [](const FileJob& job) { return job.blocks.size() > 1; });
    if (!worthIt) {
        jobs.clear();
    }
    return jobs;
}

bool extractFrom(std::span<const std::uint8_t> bytes, PayloadData& data, bool releaseConsumed) {
    if (!strict::plan(bytes)) {
        return false;
    }
    auto jobs = planBlockJobs(bytes);
    if (releaseConsumed) {
        // The plans read every chunk header, which brought in every page of the archive;
        // they come back a few at a time as the archive is decoded.
        platform::releaseMappedPages(bytes.data(), bytes.size());
    }
    if (!jobs.empty()) {
        const Outcome outcome = extractInBlocks(bytes, jobs, data, releaseConsumed);
        if (outcome != Outcome::Undecided) {
            return outcome == Outcome::Accepted;
        }
    }
    return extractWithTwoReaders(bytes, data, releaseConsumed);
}

}  // namespace

bool extractPayload(std::span<const std::uint8_t> archive, PayloadData& data) {
    return extractFrom(archive, data, false);
}

bool extractPayload(PayloadData& data) {
    return extractFrom(embeddedPayloadArchive(), data, true);
}

std::string payloadRefusalReason(std::span<const std::uint8_t> archive) {
    PayloadData data;
    if (extractFrom(archive, data, false)) {
        return {};
    }
    // The block decoder gives the same verdicts as libarchive alone (the fuzz oracle holds
    // it to that), so the walk with libarchive alone finds the rule that was broken.
    std::string why;
    if (!strict::plan(archive, &why)) {
        return why;
    }
    if (readArchive(archive, data, {true, true}, Scope::WholeArchive, false, nullptr, &why) ||
        why.empty()) {
        why = "the archive is refused";
    }
    return why;
}

namespace detail {

bool extractPayloadWithLibarchive(std::span<const std::uint8_t> archive, PayloadData& data) {
    return strict::plan(archive) && extractWithTwoReaders(archive, data, false);
}

}  // namespace detail

}  // namespace translation
