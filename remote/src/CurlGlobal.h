#pragma once

// libcurl's process-wide initialisation, done once on first use and undone at exit.

namespace boosters::detail {

// True when libcurl's global initialisation succeeded. The first call initialises (thread
// safe); a failure is remembered and never retried.
bool curlReady();

}  // namespace boosters::detail
