// Opens the program's window (the skin's layout, the window metrics and the corner mask)
// in the GTK host and prints on one line what the window and its layout measure, in
// device pixels. GTK reads its scale settings (GDK_SCALE, GDK_DPI_SCALE, Xft.dpi) once per
// process, so the host tests run one probe per setting.
//
//   gtk_host_scale_probe [show]
//   -> factor=2 dpi=192 scale=200 client=1920x1280 layout=1920x1280 root=1920x1280
//      request=1920x1280 allocation=1920x1280 frame=1920x1280
//
// client: the kit window's size; layout: the layout's size at the kit's scale; root: the
// root control as laid out; request: the native window's size; allocation and frame: what
// GTK gave the drawing area and what the kit painted.
//
// Without "show" the window is measured unshown (allocation and frame are 0x0).
// Exit codes: 0 measured, 3 no display or no window.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/EventPump.h"
#include "hosts/GtkHost.h"
#include "ui/LookTestWindow.h"
#include "ui/SkinPackage.h"

namespace {

std::string size(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

int main(int argc, char** argv) {
    const bool show = argc > 1 && std::strcmp(argv[1], "show") == 0;
    if (!hosts::GtkHost::initialise()) {
        return 3;
    }
    std::unique_ptr<kit::Skin> skin = ui::loadSkinPackage();
    if (!skin) {
        return 3;
    }
    uitest::LookTestWindow window(*skin);
    hosts::GtkHost host;
    if (!host.open(window)) {
        return 3;
    }
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(host.nativeWindow()));
    const int factor = host.scaleFactor();
    GtkAllocation allocation{0, 0, 0, 0};
    if (show) {
        window.show(true);
        hosts::pumpEventsUntil(
            [&] {
                gtk_widget_get_allocation(area, &allocation);
                return window.layeredPaints > 0 &&
                       allocation.width * factor >= window.clientSize().width;
            },
            std::chrono::seconds(5));
        gtk_widget_get_allocation(area, &allocation);
    } else {
        allocation = {0, 0, 0, 0};
    }
    int requestWidth = 0;
    int requestHeight = 0;
    gtk_widget_get_size_request(area, &requestWidth, &requestHeight);
    // The layout's own size at the kit's scale, and the root control's laid-out size.
    window.updateLayout();
    const kit::Size layout = window.scaled(window.layoutSize());
    const kit::Rect root = window.root() ? window.root()->pos() : kit::Rect{};
    const kit::Frame& frame = window.frame();
    std::printf(
        "factor=%d dpi=%d scale=%d client=%s layout=%s root=%s request=%s allocation=%s "
        "frame=%s\n",
        factor, window.dpi(), window.scale(),
        size(window.clientSize().width, window.clientSize().height).c_str(),
        size(layout.width, layout.height).c_str(), size(root.width(), root.height()).c_str(),
        size(requestWidth * factor, requestHeight * factor).c_str(),
        size(allocation.width * factor, allocation.height * factor).c_str(),
        size(show ? frame.width : 0, show ? frame.height : 0).c_str());
    return 0;
}
