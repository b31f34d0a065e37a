#include "GzipBody.h"

#include <limits>

namespace platform::detail {

bool BodySink::append(const char* data, std::size_t size) {
    if (body_.size() > limit_ || size > limit_ - body_.size()) {
        return false;
    }
    body_.append(data, size);
    return true;
}

GzipDecoder::GzipDecoder() {
    ready_ = ::inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
}

GzipDecoder::~GzipDecoder() {
    if (ready_) {
        ::inflateEnd(&stream_);
    }
}

bool GzipDecoder::feed(const char* data, std::size_t size, BodySink& sink) {
    if (!ready_ || (ended_ && size > 0) || size > std::numeric_limits<uInt>::max()) {
        return false;
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(size);
    char out[16 * 1024];
    while (!ended_) {
        stream_.next_out = reinterpret_cast<Bytef*>(out);
        stream_.avail_out = sizeof out;
        const int rc = ::inflate(&stream_, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR) {
            break;  // needs more input
        }
        if (rc != Z_OK && rc != Z_STREAM_END) {
            return false;
        }
        if (!sink.append(out, sizeof out - stream_.avail_out)) {
            return false;
        }
        ended_ = rc == Z_STREAM_END;
        if (stream_.avail_in == 0 && stream_.avail_out != 0) {
            break;
        }
    }
    return stream_.avail_in == 0;
}

}  // namespace platform::detail
