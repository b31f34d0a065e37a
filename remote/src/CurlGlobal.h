#pragma once

// libcurl's process-wide initialisation, done once on first use and undone at exit.

#include "platform/LibCurl.h"

namespace boosters::detail {

// libcurl when it could be loaded and its global initialisation succeeded, else nullptr.
// The first call loads and initialises (thread safe); a failure is remembered and never
// retried.
const platform::LibCurl* curlReady();

}  // namespace boosters::detail
