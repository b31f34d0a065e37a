#pragma once

// The reporter's own network transport, when the caller brings none: HTTPS through libcurl
// on Linux, through WinHTTP on Windows.

#include <memory>

#include "telemetry/Transport.h"

namespace telemetry {

// `allowPlainHttpToLoopback` lets plain http reach 127.0.0.1 / ::1 / localhost; for tests
// that run their own receiver. Null when this build has no network transport: reports are
// then kept on disk, as when the service cannot be reached.
std::shared_ptr<Transport> makeDefaultTransport(bool allowPlainHttpToLoopback);

}  // namespace telemetry
