#pragma once

// Running the UI thread's event loop (GTK's default main context) for a bounded time,
// outside a main loop of its own. Windows, timers and worker results polled on timers all
// advance meanwhile. Call it on the thread that initialised GTK.

#include <chrono>
#include <functional>

namespace hosts {

// Dispatches events until `done` answers true or `limit` has passed; answers the last
// answer of `done`. `done` is asked first, and again after every dispatched event (at
// least every 10 ms).
bool pumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Dispatches events for `duration`.
void pumpEventsFor(std::chrono::milliseconds duration);

}  // namespace hosts
