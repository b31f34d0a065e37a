// A program that copies its argument with the desktop services, hands the clipboard to
// the clipboard manager and exits: what the tool does when it quits.
// Exit codes: 0 stored, 2 usage, 3 copy failed.

#include "desktop/GtkDesktopServices.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    auto services = desktop::makeGtkDesktopServices();
    if (!services->copyText(argv[1])) {
        return 3;
    }
    services->storeClipboard();
    return 0;
}
