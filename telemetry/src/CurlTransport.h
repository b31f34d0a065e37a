#pragma once

// The reporter's own network transport: one HTTPS POST per envelope through libcurl, with
// certificate and host-name checks on, no redirects, no signals, and a transfer that stops
// within a poll interval once the reporter asks it to.

#include "telemetry/Transport.h"

namespace telemetry {

class CurlTransport : public Transport {
public:
    // `allowPlainHttpToLoopback` lets plain http reach 127.0.0.1 / ::1 / localhost; for tests
    // that run their own receiver. Every other destination must be https.
    explicit CurlTransport(bool allowPlainHttpToLoopback = false);

    TransportResponse send(const TransportRequest& request, std::stop_token stop) override;

private:
    bool allowPlainHttpToLoopback_;
};

}  // namespace telemetry
