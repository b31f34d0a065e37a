#pragma once

// The desktop services of Windows: the shell's folder picker (IFileOpenDialog), the
// clipboard and the handler registered for a link's scheme (ShellExecuteW).

#include <memory>

#include "ui/DesktopServices.h"

namespace desktop {

// The services of the Windows desktop, for the thread that runs the window's message loop.
// The folder picker needs COM on that thread (a single-threaded apartment, as the program's
// entry initialises it); the parent window handed to it is an HWND.
std::unique_ptr<ui::DesktopServices> makeWin32DesktopServices();

}  // namespace desktop
