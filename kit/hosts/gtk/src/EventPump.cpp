#include "hosts/EventPump.h"

#include <glib.h>

namespace hosts {

bool pumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // A ticking source, so that a blocking iteration returns often enough to ask `done`
    // and to notice the deadline.
    const guint ticker = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool answer = done();
    while (!answer && Clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        answer = done();
    }
    g_source_remove(ticker);
    return answer;
}

void pumpEventsFor(std::chrono::milliseconds duration) {
    pumpEventsUntil([] { return false; }, duration);
}

}  // namespace hosts
