#pragma once

// The desktop services of Windows: the shell's folder picker (IFileOpenDialog), the
// clipboard and the handler registered for a link's scheme, started through the desktop's
// own shell.

#include <memory>
#include <string>

#include "ui/DesktopServices.h"

namespace desktop {

// How a link was handed to the handler of its scheme.
enum class LinkRoute {
    // Not at all: no link (a path, a file: URL, invalid text), or nothing took it.
    None,
    // The desktop's shell (Explorer) started it, in its own process, so with the user's
    // normal rights although this program runs as administrator.
    DesktopShell,
    // ShellExecuteW from this process: the handler inherits this program's rights. Used
    // only when the session has no desktop shell to ask.
    ThisProcess,
};

struct LinkOpening {
    bool opened = false;
    LinkRoute route = LinkRoute::None;
    std::string why;  // which route, and why that one, in words (also sent to the debugger)
};

// Whether the desktop's shell may be asked; NoShell is what a session without one (no
// Explorer running, a service's session) amounts to, for tests of the fallback.
enum class ShellAccess { Desktop, NoShell };

// Opens `uri` as the desktop services' openUri does and says how. Call it on a thread with
// COM initialised as a single-threaded apartment (the window's thread), or on any other
// thread, which it initialises for the call.
LinkOpening openLink(const std::string& uri, ShellAccess access = ShellAccess::Desktop);

// The services of the Windows desktop, for the thread that runs the window's message loop.
// The folder picker needs COM on that thread (a single-threaded apartment, as the program's
// entry initialises it); the parent window handed to it is an HWND.
std::unique_ptr<ui::DesktopServices> makeWin32DesktopServices();

}  // namespace desktop
