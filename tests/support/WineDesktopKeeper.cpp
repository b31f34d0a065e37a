// Keeps the test suite's Wine desktop in use while the suite runs (scripts/wine-suite
// starts it with streams that lead nowhere and stops it with the wineserver).
//
// Wine's desktop process is started by the first program that needs the desktop and ends
// once no program uses it. Started by a test, it holds that test's standard error open,
// and CTest then sees the test end only when the desktop process does, which under a suite
// with windows open all the time may be never. With this program using the desktop from
// the start, the desktop process started at the suite's warm-up lives until the end.

#include <windows.h>

int main() {
    // Connects this process to the desktop (starting its process if it is not running).
    if (::GetDesktopWindow() == nullptr) {
        return 1;
    }
    ::Sleep(INFINITE);
    return 0;
}
