#pragma once

// Running the UI thread's message loop for a bounded time, outside a loop of its own.
// Windows, timers and worker results polled on timers all advance meanwhile. Call it on
// the thread that created the window.

#include <chrono>
#include <functional>

namespace hosts {

// Dispatches messages until `done` answers true or `limit` has passed; answers the last
// answer of `done`. `done` is asked first, and again after every dispatched message (at
// least every 10 ms).
bool pumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Dispatches messages for `duration`.
void pumpEventsFor(std::chrono::milliseconds duration);

}  // namespace hosts
