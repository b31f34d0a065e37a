#pragma once

#include <string>

namespace telemetry {

// 32 random lower-case hexadecimal digits (128 bits from the system's random source): the
// form of event ids, trace ids and the names of database files.
std::string randomHexId();

}  // namespace telemetry
