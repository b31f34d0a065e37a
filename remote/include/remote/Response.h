#pragma once

#include <cstddef>
#include <string>

namespace boosters {

// Outcome of one download of the remote document.
struct Response {
    // HTTP status of the final response after redirects; 0 when no HTTP response was
    // obtained (not started, cancelled, connection, TLS or time-out failure, size limit
    // exceeded, any other transfer error).
    long status = 0;
    // The body after content decoding, at most kMaxBodyBytes. UTF-8 is expected but not
    // checked here. After a failed transfer it may hold the bytes received before the failure.
    std::string body;
};

// The largest body a download keeps (1 MiB, counted after gzip decoding).
inline constexpr std::size_t kMaxBodyBytes = 1048576;

}  // namespace boosters
