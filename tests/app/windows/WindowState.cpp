// app_window_state: prints the state of the tool's main window as Windows sees it, for the
// end-to-end tests (without a window manager, X cannot tell that a Wine window is
// minimised): "iconic <0|1> foreground <0|1>". Exit code 1 when there is no main window.

#include <windows.h>

#include <cstdio>

int main() {
    const HWND window = FindWindowW(L"Vesk2Translate.MainWindow", nullptr);
    if (window == nullptr) {
        std::puts("no main window");
        return 1;
    }
    std::printf("iconic %d foreground %d\n", IsIconic(window) ? 1 : 0,
                GetForegroundWindow() == window ? 1 : 0);
    return 0;
}
