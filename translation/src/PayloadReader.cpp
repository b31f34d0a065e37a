// The payload reader: decodes the two payload files from a 7z archive held in memory.
//
// libarchive does the 7z work, with only its 7z reader enabled. The archive is handed to
// it in slices straight from memory (never copied), and every status other than OK or
// end-of-archive counts as a failure: libarchive reports a CRC mismatch as ARCHIVE_WARN.
//
// libarchive decodes LZMA2 on one thread. When a payload file's LZMA2 stream resets its
// dictionary along the way (as a multi-threaded packer writes it), its blocks are decoded
// on several threads instead, straight into the output, while libarchive still reads and
// checks every entry; the CRC from the archive's header checks the result.

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "Lzma2Blocks.h"
#include "PayloadReaderDetail.h"
#include "SevenZipIndex.h"
#include "X86Filter.h"
#include "platform/MappedPages.h"
#include "translation/Payload.h"

namespace translation {
namespace {

// How much of the archive libarchive gets per read; also the granularity in which pages
// of the embedded archive are released once read.
constexpr std::size_t kSliceSize = 1u << 20;

// Threads that decode blocks at once. Blocks need no memory beyond their output, but more
// threads than this would mostly wait on memory, and payload archives hold few blocks.
constexpr std::size_t kMaxDecodingThreads = 4;

struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    // For the archive linked into the executable: release each slice's pages once
    // libarchive has moved past it, so that the packed archive does not stay resident
    // next to the decoded files. Never set for heap memory.
    bool releaseConsumed = false;
    std::size_t lastSliceBegin = 0;
    std::size_t lastSliceSize = 0;
};

la_ssize_t readSlice(archive*, void* context, const void** buffer) {
    auto* source = static_cast<MemorySource*>(context);
    // libarchive keeps a slice only until it asks for the next one.
    if (source->releaseConsumed && source->lastSliceSize != 0) {
        platform::releaseMappedPages(source->bytes.data() + source->lastSliceBegin,
                                     source->lastSliceSize);
    }
    const std::size_t size = std::min(kSliceSize, source->bytes.size() - source->position);
    *buffer = source->bytes.data() + source->position;
    source->lastSliceBegin = source->position;
    source->lastSliceSize = size;
    source->position += size;
    return static_cast<la_ssize_t>(size);
}

la_int64_t seekTo(archive*, void* context, la_int64_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(context);
    const auto size = static_cast<la_int64_t>(source->bytes.size());
    la_int64_t origin = 0;
    if (whence == SEEK_CUR) {
        origin = static_cast<la_int64_t>(source->position);
    } else if (whence == SEEK_END) {
        origin = size;
    }
    // Overflow-safe form of "origin + offset within [0, size]".
    if ((offset < 0 && -offset > origin) || (offset > 0 && offset > size - origin)) {
        return ARCHIVE_FATAL;
    }
    source->position = static_cast<std::size_t>(origin + offset);
    return static_cast<la_int64_t>(source->position);
}

la_int64_t skipAhead(archive* a, void* context, la_int64_t request) {
    auto* source = static_cast<MemorySource*>(context);
    const auto left = static_cast<la_int64_t>(source->bytes.size() - source->position);
    const la_int64_t step = std::clamp<la_int64_t>(request, 0, left);
    return seekTo(a, context, step, SEEK_CUR) < 0 ? 0 : step;
}

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Reads the current entry's data into `out`, which already has the entry's declared size.
bool readEntryData(archive* a, std::vector<std::uint8_t>& out) {
    std::size_t written = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(a, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK || offset < 0 || static_cast<std::uint64_t>(offset) > out.size() ||
            size > out.size() - static_cast<std::size_t>(offset)) {
            return false;
        }
        if (size != 0) {
            std::memcpy(out.data() + offset, block, size);
        }
        written = std::max(written, static_cast<std::size_t>(offset) + size);
    }
    return written == out.size();
}

// How much of the archive one reader looks at.
enum class Scope {
    WholeArchive,  // check every entry to the end of the archive
    UpToWanted,    // stop once the files to decode are decoded; another reader checks the rest
};

using FileSet = std::array<bool, kPayloadFileCount>;
using FileSizes = std::array<std::uint64_t, kPayloadFileCount>;

// Checks the archive's entries and decodes the payload files in `decode`; other payload
// files are skipped, not decoded. Their sizes as the header gives them go to `sizes`.
bool readArchive(std::span<const std::uint8_t> bytes, PayloadData& data, FileSet decode,
                 Scope scope, bool releaseConsumed, FileSizes* sizes = nullptr) {
    if (bytes.empty()) {
        return false;
    }
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader || archive_read_support_format_7zip(reader.get()) != ARCHIVE_OK) {
        return false;
    }
    MemorySource source{bytes, 0, releaseConsumed};
    if (archive_read_set_callback_data(reader.get(), &source) != ARCHIVE_OK ||
        archive_read_set_read_callback(reader.get(), readSlice) != ARCHIVE_OK ||
        archive_read_set_seek_callback(reader.get(), seekTo) != ARCHIVE_OK ||
        archive_read_set_skip_callback(reader.get(), skipAhead) != ARCHIVE_OK ||
        archive_read_open1(reader.get()) != ARCHIVE_OK) {
        return false;
    }

    FileSet found{};
    FileSet decoded{};
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return false;
        }
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            continue;
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (type != AE_IFREG || name == nullptr) {
            return false;  // a link or device is no payload file
        }
        std::size_t index = 0;
        while (index < kPayloadFileCount && !payloadNameMatches(name, index)) {
            ++index;
        }
        if (index == kPayloadFileCount || found[index]) {
            return false;  // a file beyond the payload, or a payload path given twice
        }
        // The size comes from the archive's header; nothing is decoded before this check.
        if (!archive_entry_size_is_set(entry)) {
            return false;
        }
        const la_int64_t size = archive_entry_size(entry);
        if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxPayloadFileSize) {
            return false;
        }
        found[index] = true;
        if (sizes) {
            (*sizes)[index] = static_cast<std::uint64_t>(size);
        }
        if (!decode[index]) {
            continue;  // decoded elsewhere; the next header skips its data
        }
        auto& out = data[index];
        out.clear();
        out.shrink_to_fit();
        out.resize(static_cast<std::size_t>(size));
        if (!readEntryData(reader.get(), out)) {
            return false;
        }
        decoded[index] = true;
        if (scope == Scope::UpToWanted && decoded == decode) {
            // Moving on would make libarchive decode the following block just to skip it.
            return true;
        }
    }
    return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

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

// A payload file whose LZMA2 stream has dictionary resets, decoded block by block on
// several threads. The blocks are finished in order as they arrive: the x86 filter and the
// CRC run over the file front to back, by whichever thread completes the next block.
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

// Runs the filter and CRC over every block that is decoded and next in line.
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
        job.crc = lzma_crc32(out.data() + job.finished, final - job.finished, job.crc);
        job.finished = final;
    }
}

enum class Outcome { Accepted, Refused, Undecided };

// Runs task(0) ... task(count - 1) on this thread and up to kMaxDecodingThreads - 1 more,
// each thread taking the next task as it gets free. task returns false to stop the rest.
// The first exception is passed on once every thread has stopped.
template <class Task>
void runInParallel(std::size_t count, const Task& task) {
    if (count == 0) {
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto work = [&] {
        try {
            for (std::size_t t = next++; t < count && !stop; t = next++) {
                if (!task(t)) {
                    stop = true;
                }
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) {
                error = std::current_exception();
            }
            stop = true;
        }
    };
    const std::size_t helpers =
        std::min<std::size_t>(
            {std::max(1u, std::thread::hardware_concurrency()), kMaxDecodingThreads, count}) -
        1;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads will do
        }
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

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
                                job.stream.dictionarySize)) {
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
    auto jobs = planBlockJobs(bytes);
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

namespace detail {

bool extractPayloadWithLibarchive(std::span<const std::uint8_t> archive, PayloadData& data) {
    return extractWithTwoReaders(archive, data, false);
}

}  // namespace detail

}  // namespace translation
