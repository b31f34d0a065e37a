#include "hosts/EventPump.h"

#include <windows.h>

#include <algorithm>

namespace hosts {

bool pumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // The wait between messages is short, so that `done` is asked and the deadline noticed
    // even when nothing arrives.
    constexpr DWORD kTickMs = 10;
    bool answer = done();
    while (!answer && Clock::now() < deadline) {
        MSG message;
        bool dispatched = false;
        while (!answer && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Meant for the loop around us: leave it where that loop will find it.
                PostQuitMessage(static_cast<int>(message.wParam));
                return done();
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
            dispatched = true;
            answer = done();
            if (Clock::now() >= deadline) {
                return answer;
            }
        }
        if (!answer && !dispatched) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const DWORD wait = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, kTickMs));
            MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            answer = done();
        }
    }
    return answer;
}

void pumpEventsFor(std::chrono::milliseconds duration) {
    pumpEventsUntil([] { return false; }, duration);
}

}  // namespace hosts
