#pragma once

// One HTTPS exchange through the system's HTTP stack (WinHTTP), for the download of the
// remote document and the crash reporter's envelopes. Windows only: the Linux build uses
// libcurl directly.

#if defined(_WIN32)

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct HttpsRequest {
    std::string method = "GET";        // "GET" or "POST"
    std::string url;                   // https://; see allowPlainHttpToLoopback
    std::vector<std::string> headers;  // extra request headers, "Name: value"
    std::string body;                  // sent as is

    // The answer's body is read only when kept; more than maxBodyBytes (counted after gzip
    // decoding) fails the exchange.
    bool keepBody = true;
    std::size_t maxBodyBytes = 0;
    // Offers gzip and decodes a gzip body; an answer in any other content coding fails.
    bool acceptGzip = false;

    // Redirects (301, 302, 303, 307, 308 with a Location) are followed when asked, with the
    // same method and body, up to maxRedirects of them: one more fails the exchange. Not
    // followed, a redirect is the answer. Every hop must be https (or loopback http, below).
    bool followRedirects = false;
    int maxRedirects = 0;

    std::chrono::milliseconds connectTimeout{10'000};  // name lookup and connect, per hop
    std::chrono::milliseconds totalTimeout{20'000};    // the whole exchange, redirects included

    // Lets plain http reach localhost, 127.0.0.1 and [::1] (without a proxy); for tests that
    // run their own receiver. Every other destination must be https.
    bool allowPlainHttpToLoopback = false;

    // Answer headers to report, by name (case does not matter).
    std::vector<std::string> wantedHeaders;
};

struct HttpsResponse {
    // HTTP status of the final answer; 0 when there is none (refused URL, name, connection,
    // TLS, certificate or host-name failure, time limit, cancelled, size limit, bad gzip).
    long status = 0;
    // The decoded body when kept. After a failure it may hold what arrived before it.
    std::string body;
    // One value per wanted header, in the same order; empty when the answer lacks it.
    std::vector<std::string> headerValues;
};

// Runs the exchange on the calling thread. The certificate chain and the host name are
// always checked against the system's trusted roots. Each hop goes through the proxy the
// user's settings name for it (automatic detection, a configuration script, or a proxy set
// by hand with its exceptions), directly when they name none or a script gives no answer;
// this machine (localhost, 127.0.0.1, [::1]) is always reached directly. `cancel` is only
// read: set before the call, nothing touches the network; set during it, the call returns
// with status 0 within a few tens of milliseconds, whatever the server (or a configuration
// script's server) does.
HttpsResponse sendHttpsRequest(const HttpsRequest& request, const std::atomic<bool>& cancel);

}  // namespace platform

#endif  // _WIN32
