#pragma once

// An answer's body as the Windows HTTPS layer keeps it: whole chunks up to a limit, and a
// gzip body decoded as it arrives. Portable (zlib only), so the fuzz programs build it on
// Linux too; only the Windows build of the platform library uses it.

#include <zlib.h>

#include <cstddef>
#include <string>

namespace platform::detail {

// The body as kept: whole chunks within the limit, or the exchange fails.
class BodySink {
public:
    BodySink(std::string& body, std::size_t limit) : body_(body), limit_(limit) {}

    bool append(const char* data, std::size_t size);

private:
    std::string& body_;
    std::size_t limit_;
};

// A gzip body decoded as it arrives; a second member or bytes after the first are refused.
class GzipDecoder {
public:
    GzipDecoder();
    ~GzipDecoder();
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    // Decodes one chunk (at most what zlib's counters hold) into `sink`; false when the
    // data is damaged, follows the end of the member, or the sink refuses it.
    bool feed(const char* data, std::size_t size, BodySink& sink);

    // Whether the member's end, its checksum and length checked, has been read.
    bool finished() const { return ended_; }

private:
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
};

}  // namespace platform::detail
