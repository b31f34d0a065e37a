#pragma once

// The desktop services of the GTK desktop: GTK's native folder chooser, the clipboard and
// GIO's default handlers.

#include <memory>

#include "ui/DesktopServices.h"

namespace desktop {

// The services of the GTK desktop. They use GTK's default display; when GTK has not been
// initialised yet they initialise it themselves. Without a display the picker and the
// clipboard fail; opening a URI still starts its handler.
std::unique_ptr<ui::DesktopServices> makeGtkDesktopServices();

}  // namespace desktop
