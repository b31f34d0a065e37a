/*
 * Supplies the default transport as a shared CurlTransport, passing the loopback flag through
 * unchanged.
 */
#include "DefaultTransport.h"

#include "CurlTransport.h"

namespace telemetry {

std::shared_ptr<Transport> makeDefaultTransport(bool allowPlainHttpToLoopback) {
    return std::make_shared<CurlTransport>(allowPlainHttpToLoopback);
}

}  // namespace telemetry
