#pragma once

// The reporter's own network transport on Windows: one HTTPS POST per envelope through the
// system's HTTP stack (platform::sendHttpsRequest), with certificate and host-name checks
// on, no redirects, and a transfer that stops at once when the reporter asks it to.

#include "telemetry/Transport.h"

namespace telemetry {

class WinHttpTransport : public Transport {
public:
    // `allowPlainHttpToLoopback` lets plain http reach 127.0.0.1 / ::1 / localhost; for tests
    // that run their own receiver. Every other destination must be https.
    explicit WinHttpTransport(bool allowPlainHttpToLoopback = false);

    TransportResponse send(const TransportRequest& request, std::stop_token stop) override;

private:
    bool allowPlainHttpToLoopback_;
};

}  // namespace telemetry
