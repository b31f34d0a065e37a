// The tool's process entry: the entry logic (app/Entry.h) over the Linux desktop.

#include <string>
#include <vector>

#include "EntryGtk.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    app::GtkEntryPlatform platform;
    return app::runEntry(arguments, platform);
}
