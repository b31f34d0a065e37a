/*
 * Reads a regular file through one buffer holding the last chunk read, at most 64 KiB. fill
 * refills it from its start, and position_ marks the first byte not yet handed out, so readAll,
 * readChunk and readLine consume the same stream and can be mixed. A read error sets failed_,
 * which stays set until close or open; reaching the end of the file does not set it.
 */
#include "platform/RegularFileReader.h"

#include <utility>

#include "NativeFile.h"

namespace platform {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

// The moved-from reader is left at position 0 and not failed.
RegularFileReader::RegularFileReader(RegularFileReader&& other) noexcept
    : file_(std::move(other.file_)),
      buffer_(std::move(other.buffer_)),
      position_(std::exchange(other.position_, 0)),
      failed_(std::exchange(other.failed_, false)) {}

RegularFileReader& RegularFileReader::operator=(RegularFileReader&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::move(other.file_);
        buffer_ = std::move(other.buffer_);
        position_ = std::exchange(other.position_, 0);
        failed_ = std::exchange(other.failed_, false);
    }
    return *this;
}

void RegularFileReader::close() {
    file_.reset();
    buffer_.clear();
    position_ = 0;
    failed_ = false;
}

RegularFileReader::OpenStatus RegularFileReader::open(const std::filesystem::path& path) {
    // Closing first means a failed open leaves the reader closed rather than still on the previous
    // file.
    close();
    NativeFile file;
    const auto status = native::openRegularFile(path, file);
    if (status == OpenStatus::Opened) {
        file_ = std::move(file);
    }
    return status;
}

bool RegularFileReader::fill() {
    if (!file_.valid() || failed_) {
        return false;
    }
    buffer_.resize(kChunkBytes);
    position_ = 0;
    const long long got = native::readSome(file_, buffer_.data(), buffer_.size());
    // At the end of the file failed_ stays false, so a later fill reads again and gets 0; clearing
    // the buffer keeps position_ at or past its size.
    if (got <= 0) {
        failed_ = got < 0;
        buffer_.clear();
        return false;
    }
    buffer_.resize(static_cast<std::size_t>(got));
    return true;
}

bool RegularFileReader::readAll(std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    if (!file_.valid()) {
        return false;
    }
    for (;;) {
        if (position_ >= buffer_.size() && !fill()) {
            // True at the end of the file with what was gathered, false after a read error.
            return !failed_;
        }
        const std::size_t available = buffer_.size() - position_;
        // The chunk that would pass maxBytes is left unconsumed, and bytes keeps what was appended
        // before it.
        if (bytes.size() + available > maxBytes) {
            return false;
        }
        bytes.append(buffer_, position_, available);
        position_ = buffer_.size();
    }
}

bool RegularFileReader::readChunk(std::string_view& chunk) {
    if (position_ >= buffer_.size() && !fill()) {
        chunk = {};
        return false;
    }
    // The view points into buffer_ and is valid only until the next read, which refills it.
    chunk = std::string_view(buffer_).substr(position_);
    position_ = buffer_.size();
    return true;
}

// The line feed is not included in line; a carriage return before it is. With maxLineBytes 5 and
// input "abcdefgh\nxy", the first line is too long and dropped at its line feed, and the same call
// returns "xy" as a last line without a line feed.
bool RegularFileReader::readLine(std::string& line, std::size_t maxLineBytes) {
    line.clear();
    bool tooLong = false;
    bool sawAnything = false;
    for (;;) {
        if (position_ >= buffer_.size() && !fill()) {
            if (failed_ || !sawAnything) {
                return false;
            }
            if (!tooLong) {
                return true;  // a last line without a line feed
            }
            line.clear();
            return false;
        }
        sawAnything = true;
        const std::size_t end = buffer_.find('\n', position_);
        const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
        if (!tooLong) {
            if (line.size() + (stop - position_) > maxLineBytes) {
                tooLong = true;
                line.clear();
            } else {
                line.append(buffer_, position_, stop - position_);
            }
        }
        if (end == std::string::npos) {
            position_ = buffer_.size();
            continue;
        }
        position_ = end + 1;
        if (!tooLong) {
            return true;
        }
        // The over-long line ends here; go on with the next one.
        tooLong = false;
        // Resetting sawAnything makes the end of the file right after a skipped line return false
        // rather than an empty line.
        sawAnything = false;
    }
}

}  // namespace platform
