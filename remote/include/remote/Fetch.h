#pragma once

// The download of the remote document over HTTPS.

#include <atomic>
#include <functional>
#include <string>

#include "remote/Response.h"

namespace boosters {

// The download operation, the one type for it: the window's loader runs it, the entry hands
// it to the window. Takes the cancel flag, returns the response. boosters::fetch is the
// real one; tests and other sources of the same document pass their own.
using FetchOperation = std::function<Response(const std::atomic<bool>& cancel)>;

// Downloads kDocumentUrl (see remote/SiteHost.h). Blocks for at most about 20 seconds, so
// it belongs on a worker thread. Limits: 10 s to connect, 20 s in all, at most 3 redirects,
// HTTPS only (redirects included), the server certificate and host name must verify, gzip
// is accepted and decoded, at most kMaxBodyBytes of decoded body.
//
// `cancel` is only read. When it is already true nothing touches the network; when it
// turns true during the transfer, the call ends within about a second with status 0.
// Every failure is status 0; an HTTP error status is returned as is, with its body.
Response fetch(const std::atomic<bool>& cancel);

// The test seam of the same download: `url` instead of kDocumentUrl and, when `caFile` is
// not empty, only the certificate authorities in that PEM file trusted. Every limit of
// fetch applies (HTTPS only, verification, time, redirects, size). For test builds and test
// servers; the shipped program only calls fetch.
Response fetchFrom(const std::atomic<bool>& cancel, const std::string& url,
                   const std::string& caFile = {});

}  // namespace boosters
