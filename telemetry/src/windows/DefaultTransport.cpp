/*
 * Builds the default Windows telemetry transport, a shared WinHttpTransport that receives the
 * loopback plain-HTTP flag.
 */
#include "DefaultTransport.h"

#include "WinHttpTransport.h"

namespace telemetry {

std::shared_ptr<Transport> makeDefaultTransport(bool allowPlainHttpToLoopback) {
    return std::make_shared<WinHttpTransport>(allowPlainHttpToLoopback);
}

}  // namespace telemetry
