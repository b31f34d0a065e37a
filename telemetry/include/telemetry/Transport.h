#pragma once

// The seam between the reporter and the network. The reporter hands every envelope to one
// Transport, always from its own background thread. The default transport posts over HTTPS;
// tests and embedders may pass their own.

#include <stop_token>
#include <string>
#include <vector>

namespace telemetry {

// One envelope ready to go: where it would be posted and with which headers.
struct TransportRequest {
    std::string url;                   // the service's envelope endpoint
    std::vector<std::string> headers;  // "Name: value", authentication included
    std::string body;                  // the framed envelope, UTF-8
};

// What came back. `status` is the HTTP status, or 0 when no answer arrived (no connection,
// timeout, cancelled); the reporter keeps an unanswered envelope for the next start.
struct TransportResponse {
    int status = 0;
    std::string rateLimits;  // value of the X-Sentry-Rate-Limits header, if any
    std::string retryAfter;  // value of the Retry-After header, if any
};

class Transport {
public:
    virtual ~Transport() = default;

    // Delivers one envelope. Runs on the reporter's thread; must return soon after `stop`
    // is requested (the reporter requests it when its shut-down time is up), answering 0.
    virtual TransportResponse send(const TransportRequest& request, std::stop_token stop) = 0;
};

}  // namespace telemetry
