#include "DefaultTransport.h"

namespace telemetry {

// On Windows the network transport is the WinHTTP module (WinHttpTransport.cpp), which is
// not compiled into this library; without it, reports wait on disk.
std::shared_ptr<Transport> makeDefaultTransport(bool /*allowPlainHttpToLoopback*/) {
    return nullptr;
}

}  // namespace telemetry
