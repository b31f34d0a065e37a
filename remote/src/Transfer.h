#pragma once

// The HTTPS transfer behind boosters::fetch, open to tests: they point it at a local
// server and trust a certificate authority of their own.

#include <atomic>
#include <cstddef>
#include <string>

#include "remote/Response.h"

namespace boosters::detail {

// Downloads `url` with every limit of boosters::fetch. `caFile`, when not empty, replaces
// the system's trusted roots with the certificates in that PEM file; boosters::fetch
// passes an empty one. On Windows the system's HTTP stack takes no such file: there a
// non-empty `caFile` fails the transfer (status 0), and tests put their authority into
// the machine's root store instead.
Response transfer(const std::atomic<bool>& cancel, const std::string& url,
                  const std::string& caFile);

#if !defined(_WIN32)
// Appends one chunk of `size` x `count` bytes to `body` unless that would overflow the
// byte count or take the body past kMaxBodyBytes. Returns the bytes taken: all or nothing.
std::size_t appendBodyChunk(std::string& body, const char* data, std::size_t size,
                            std::size_t count);
#endif

}  // namespace boosters::detail
