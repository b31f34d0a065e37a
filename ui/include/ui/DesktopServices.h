#pragma once

// The desktop services the main window uses outwards: a folder picker, the clipboard and
// the user's default browser. The window holds them through this interface, so tests
// can put a fake in their place; the program supplies the real ones (on Linux:
// desktop::makeGtkDesktopServices()).
//
// Every call belongs to the thread that runs the GTK main loop (the UI thread). Failures
// are results; nothing here throws.

#include <filesystem>
#include <string>

namespace ui {

// The outcome of one folder pick.
struct FolderPick {
    enum class Outcome {
        Picked,     // `path` holds the absolute file-system path of the chosen folder
        Cancelled,  // the user closed the picker without choosing: report nothing
        Failed,     // the picker could not be created, shown or read
    };
    Outcome outcome = Outcome::Failed;
    std::filesystem::path path;
};

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Shows a modal folder picker and waits for the user's answer; the event loop keeps
    // running meanwhile, so timers and other events are still delivered. `parentWindow`
    // is the native window the picker is modal to (a GtkWindow* for the GTK services) or
    // null for none; any other GTK object there makes the pick fail. The picker opens at
    // `startFolder` when that is an existing folder, else at the user's home folder
    // (never at a list of recently used files). `title` (UTF-8) is the picker's title,
    // the window's own, so that the picker reads as the tool's; empty leaves the
    // system's.
    virtual FolderPick pickFolder(void* parentWindow, const std::filesystem::path& startFolder,
                                  const std::string& title = {}) = 0;

    // Puts `text` (UTF-8) on the clipboard. False when the text is not valid UTF-8 or the
    // clipboard could not be taken.
    virtual bool copyText(const std::string& text) = 0;

    // Hands the clipboard's content over to a clipboard manager, if one runs, so that
    // copied text outlives the program. Called once before the program quits; while a
    // manager takes the data it blocks (GTK gives up after ten seconds), without one it
    // returns at once.
    virtual void storeClipboard() = 0;

    // Opens `uri` with the handler the user chose for its scheme (for http and https: the
    // default browser). True when the handler was launched; the URI reaches it as one
    // argument and is never interpreted by a shell.
    virtual bool openUri(const std::string& uri) = 0;
};

}  // namespace ui
