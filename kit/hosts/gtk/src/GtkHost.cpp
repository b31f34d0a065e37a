#include "hosts/GtkHost.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <vector>

#include "hosts/WindowGeometry.h"
#include "kit/Control.h"
#include "kit/Event.h"
#include "kit/Frame.h"
#include "kit/Message.h"
#include "kit/Values.h"

// Contents
//   1. Native state       the GTK objects of one host
//   2. Input mapping      GDK key symbols and modifiers to kit codes
//   3. Window outline     the shape that cuts the corners without a compositor
//   4. Tooltips           a popup at the control under the pointer, kept on screen
//   5. Signal handlers    draw, mouse, keys, focus, state, close, scale
//   6. GtkHost            the kit::WindowHost side

namespace hosts {

// ---- 1. Native state -------------------------------------------------------------------

struct GtkHost::Native {
    GtkHost* owner = nullptr;
    kit::Window* window = nullptr;
    GtkWidget* toplevel = nullptr;
    GtkWidget* area = nullptr;
    guint timerSource = 0;
    guint idleSource = 0;
    GdkScreen* screen = nullptr;  // the screen whose signals are connected below
    gulong resolutionHandler = 0;
    gulong compositedHandler = 0;
    bool minimized = false;
    bool destroyed = false;
    bool running = false;
    kit::Cursor cursor = kit::Cursor::Arrow;

    // The window's outline while a shape cuts it (no compositing manager); empty while
    // the window is unshaped.
    std::vector<kit::Rect> outline;

    // The tooltip: the hot control's text, the popup that shows it after a rest of the
    // pointer, and the pointer's last position on the screen (logical pixels).
    std::string tooltip;
    GtkWidget* tip = nullptr;
    GtkWidget* tipLabel = nullptr;
    guint tipTimer = 0;
    kit::Point pointer;

    // The monitor whose work area the window's scale was last fitted to.
    GdkMonitor* fittedMonitor = nullptr;

    int factor() const { return toplevel ? std::max(1, gtk_widget_get_scale_factor(toplevel)) : 1; }
    kit::Point toKit(double x, double y) const {
        int f = factor();
        return {static_cast<int>(x * f), static_cast<int>(y * f)};
    }
    bool live() const { return window && toplevel && !destroyed; }
};

namespace {

// ---- 2. Input mapping --------------------------------------------------------------------

std::uint32_t keyCode(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return kit::kKeyTab;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return kit::kKeyReturn;
        case GDK_KEY_Escape:
            return kit::kKeyEscape;
        case GDK_KEY_space:
            return kit::kKeySpace;
        case GDK_KEY_BackSpace:
            return kit::kKeyBack;
        case GDK_KEY_Left:
            return kit::kKeyLeft;
        case GDK_KEY_Right:
            return kit::kKeyRight;
        case GDK_KEY_Up:
            return kit::kKeyUp;
        case GDK_KEY_Down:
            return kit::kKeyDown;
        case GDK_KEY_F4:
            return kit::kKeyF4;
        default:
            break;
    }
    guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) {
        return upper;  // letters and digits use their upper-case ASCII code
    }
    return 0;
}

std::uint32_t modifiers(guint state, guint keyval) {
    std::uint32_t m = 0;
    if ((state & GDK_SHIFT_MASK) || keyval == GDK_KEY_ISO_Left_Tab) {
        m |= kit::kModShift;
    }
    if (state & GDK_CONTROL_MASK) {
        m |= kit::kModControl;
    }
    if (state & GDK_MOD1_MASK) {
        m |= kit::kModAlt;
    }
    return m;
}

// ---- 3. Window outline -------------------------------------------------------------------

// With a compositing manager the frame's per-pixel alpha shapes the window. Without one
// the transparent pixels would show black, so the window is cut to the frame's opaque
// outline by a window shape, renewed whenever the outline changes (new size or scale).
void updateShape(GtkHost::Native* n, const kit::Frame& frame) {
    if (gdk_screen_is_composited(gtk_widget_get_screen(n->toplevel))) {
        if (!n->outline.empty()) {
            n->outline.clear();
            gtk_widget_shape_combine_region(n->toplevel, nullptr);
        }
        return;
    }
    std::vector<kit::Rect> outline = opaqueOutline(frame, n->factor());
    if (outline.empty() || outline == n->outline) {
        return;
    }
    cairo_region_t* region = cairo_region_create();
    for (const kit::Rect& band : outline) {
        const cairo_rectangle_int_t r{band.left, band.top, band.width(), band.height()};
        cairo_region_union_rectangle(region, &r);
    }
    gtk_widget_shape_combine_region(n->toplevel, region);
    cairo_region_destroy(region);
    n->outline = std::move(outline);
    // GDK hands a new shape to the X server with the next frame.
    gtk_widget_queue_draw(n->area);
}

// ---- 4. Tooltips --------------------------------------------------------------------------

// How long the pointer rests on a control before its tooltip shows.
constexpr guint kTooltipDelayMs = 500;

void hideTooltip(GtkHost::Native* n) {
    if (n->tipTimer) {
        g_source_remove(n->tipTimer);
        n->tipTimer = 0;
    }
    if (n->tip) {
        gtk_widget_hide(n->tip);
    }
}

GtkWidget* makeTooltipWindow(GtkHost::Native* n) {
    GtkWidget* tip = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_type_hint(GTK_WINDOW(tip), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    gtk_window_set_transient_for(GTK_WINDOW(tip), GTK_WINDOW(n->toplevel));
    gtk_window_set_resizable(GTK_WINDOW(tip), FALSE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css, "* { background-color: #1e1e24; color: #ffffff; } label { padding: 4px 8px; }", -1,
        nullptr);
    n->tipLabel = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(n->tipLabel), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(n->tipLabel), 60);
    for (GtkWidget* w : {tip, n->tipLabel}) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(tip), n->tipLabel);
    gtk_widget_show(n->tipLabel);
    return tip;
}

GdkMonitor* monitorFor(GtkWidget* toplevel) {
    GdkDisplay* display = toplevel ? gtk_widget_get_display(toplevel) : gdk_display_get_default();
    if (!display) {
        return nullptr;
    }
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y)) {
            return m;
        }
    }
    if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) {
        return m;
    }
    return gdk_display_get_monitor(display, 0);
}

// Shows the hot control's tooltip below (or above) the control, at the pointer's column,
// inside the work area of the monitor under the pointer.
void showTooltip(GtkHost::Native* n) {
    kit::Control* control = n->live() ? n->window->hotControl() : nullptr;
    GdkWindow* area = n->area ? gtk_widget_get_window(n->area) : nullptr;
    if (!control || !area || n->tooltip.empty()) {
        return;
    }
    if (!n->tip) {
        n->tip = makeTooltipWindow(n);
    }
    gtk_label_set_text(GTK_LABEL(n->tipLabel), n->tooltip.c_str());

    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(area, &originX, &originY);
    const int f = n->factor();
    const kit::Rect pos = control->pos();  // device pixels of the client area
    const kit::Rect anchor{originX + pos.left / f, originY + pos.top / f,
                           originX + (pos.right + f - 1) / f, originY + (pos.bottom + f - 1) / f};
    GdkRectangle work{0, 0, 0, 0};
    GdkDisplay* display = gtk_widget_get_display(n->toplevel);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, n->pointer.x, n->pointer.y);
    if (!monitor) {
        monitor = monitorFor(n->toplevel);
    }
    if (monitor) {
        gdk_monitor_get_workarea(monitor, &work);
    }
    GtkRequisition natural{0, 0};
    gtk_widget_get_preferred_size(n->tip, nullptr, &natural);
    const kit::Point at =
        tooltipPosition(anchor, n->pointer, {natural.width, natural.height},
                        {work.x, work.y, work.x + work.width, work.y + work.height});
    gtk_window_resize(GTK_WINDOW(n->tip), natural.width, natural.height);
    gtk_window_move(GTK_WINDOW(n->tip), at.x, at.y);
    gtk_widget_show(n->tip);
}

gboolean onTooltipTimer(gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    n->tipTimer = 0;
    showTooltip(n);
    return G_SOURCE_REMOVE;
}

// ---- 5. Signal handlers ------------------------------------------------------------------

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (!n->live()) {
        return TRUE;
    }
    const kit::Frame& frame = n->window->renderFrame();
    if (!n->live() || !frame.bits || frame.bottomUp) {
        return TRUE;
    }
    updateShape(n, frame);
    // The kit's frames are premultiplied BGRA rows top-down, which is cairo's ARGB32 on
    // the little-endian machines we run on: GTK reads them in place.
    cairo_surface_t* pixels = cairo_image_surface_create_for_data(
        frame.bits, CAIRO_FORMAT_ARGB32, frame.width, frame.height, frame.stride);
    if (cairo_surface_status(pixels) == CAIRO_STATUS_SUCCESS) {
        double f = n->factor();
        cairo_save(cr);
        cairo_scale(cr, 1.0 / f, 1.0 / f);  // one frame pixel per device pixel
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, pixels, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_surface_destroy(pixels);
    return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    n->pointer = {static_cast<int>(e->x_root), static_cast<int>(e->y_root)};
    if (n->live()) {
        n->window->mouseMove(n->toKit(e->x, e->y));
    }
    return TRUE;
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    hideTooltip(n);
    if (!n->live() || e->button != 1 || e->type != GDK_BUTTON_PRESS) {
        return TRUE;
    }
    kit::Point p = n->toKit(e->x, e->y);
    if (n->window->hitTest(p) == kit::HitArea::Caption) {
        gtk_window_begin_move_drag(GTK_WINDOW(n->toplevel), static_cast<gint>(e->button),
                                   static_cast<gint>(e->x_root), static_cast<gint>(e->y_root),
                                   e->time);
        return TRUE;
    }
    n->window->mouseDown(p);
    return TRUE;
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (n->live() && e->button == 1) {
        n->window->mouseUp(n->toKit(e->x, e->y));
    }
    return TRUE;
}

// The pointer left the window, or a modal dialog took it (GTK's grab): no control stays
// hot behind the dialog.
gboolean onLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (e->mode == GDK_CROSSING_NORMAL || e->mode == GDK_CROSSING_GTK_GRAB) {
        hideTooltip(n);
        if (n->live()) {
            n->window->mouseLeave();
        }
    }
    return FALSE;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    hideTooltip(n);
    std::uint32_t key = keyCode(e->keyval);
    if (!n->live() || key == 0) {
        return FALSE;
    }
    n->window->keyDown(key, modifiers(e->state, e->keyval));
    return TRUE;
}

gboolean onFocus(GtkWidget*, GdkEventFocus* e, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (n->live()) {
        n->window->activeChanged(e->in != 0);
    }
    return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (!n->live() || !(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) {
        return FALSE;
    }
    n->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    kit::Message m;
    m.id = kit::kSizeMessage;
    m.wParam = static_cast<std::uint64_t>(n->minimized ? kit::SizeKind::Minimized
                                                       : kit::SizeKind::Restored);
    m.size = n->window->clientSize();
    n->window->dispatch(m);
    return FALSE;
}

void onMapChange(GtkWidget* widget, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (!n->live()) {
        return;
    }
    kit::Message m;
    m.id = kit::kShowMessage;
    m.wParam = gtk_widget_get_mapped(widget) ? 1 : 0;
    n->window->dispatch(m);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (n->live()) {
        kit::Message m;
        m.id = kit::kCloseMessage;
        n->window->dispatch(m);  // the kit destroys the window unless this is refused
    }
    return TRUE;  // GTK never destroys the window by itself
}

void onDestroy(GtkWidget*, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    hideTooltip(n);
    if (n->tip) {
        GtkWidget* tip = n->tip;
        n->tip = nullptr;
        n->tipLabel = nullptr;
        gtk_widget_destroy(tip);
    }
    n->toplevel = nullptr;
    n->area = nullptr;
    if (n->running) {
        n->running = false;
        gtk_main_quit();
    }
}

// The monitor the window is on: the one that holds most of it once it is on the screen,
// before that the one centre() puts it on.
GdkMonitor* windowMonitor(GtkWidget* toplevel) {
    GdkWindow* gdkWindow = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
    if (gdkWindow && gtk_widget_get_mapped(toplevel)) {
        if (GdkMonitor* m =
                gdk_display_get_monitor_at_window(gtk_widget_get_display(toplevel), gdkWindow)) {
            return m;
        }
    }
    return monitorFor(toplevel);
}

// The monitor's scale or the screen's resolution changed (window moved to another
// monitor, Xft.dpi changed): the kit takes the new scale, or a smaller one at which the
// window fits the monitor's work area, and resizes the window.
void onDpiChanged(GObject*, GParamSpec*, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (!n->live()) {
        return;
    }
    n->fittedMonitor = windowMonitor(n->toplevel);
    n->window->fitToScreen();
}

// The window moved or changed size: on another monitor (with the same scale factor,
// which GTK does not announce) the work area may be smaller or larger, so the scale is
// fitted again.
gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (n->live() && windowMonitor(n->toplevel) != n->fittedMonitor) {
        onDpiChanged(nullptr, nullptr, n);
    }
    return FALSE;
}

// A compositing manager started or stopped: the next frame decides about the shape.
void onCompositedChanged(GdkScreen*, gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    if (n->area) {
        if (n->live()) {
            n->window->invalidate();
        }
        gtk_widget_queue_draw(n->area);
    }
}

gboolean onTimer(gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    n->timerSource = 0;
    if (n->live()) {
        n->window->fireTimers(n->owner->nowMs());
        n->owner->timersChanged();
    }
    return G_SOURCE_REMOVE;
}

gboolean onIdle(gpointer data) {
    auto* n = static_cast<GtkHost::Native*>(data);
    n->idleSource = 0;
    if (n->live()) {
        n->window->dispatchPosted();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

// ---- 6. GtkHost --------------------------------------------------------------------------

namespace {
// Whether setApplicationId() named the program before GTK was initialised.
bool applicationIdSet = false;
}  // namespace

bool GtkHost::initialise() {
    static bool ok = [] {
        if (!gtk_init_check(nullptr, nullptr)) {
            return false;
        }
        // GTK's initialisation sets the program class to the program name with its first
        // letter in upper case; an application id keeps its exact spelling.
        if (const char* id = g_get_prgname(); id && applicationIdSet) {
            gdk_set_program_class(id);
        }
        return true;
    }();
    return ok;
}

void GtkHost::setApplicationId(const std::string& id) {
    // GTK takes the Wayland application id from the program name; X11's WM_CLASS takes its
    // instance from the program name and its class from the program class (set in
    // initialise()).
    g_set_prgname(id.c_str());
    applicationIdSet = true;
}

void GtkHost::showMessageBox(const std::string& title, const std::string& text) {
    if (!initialise()) {
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

GtkHost::GtkHost() : native_(std::make_unique<Native>()) {
    native_->owner = this;
}

GtkHost::~GtkHost() {
    if (native_->resolutionHandler) {
        g_signal_handler_disconnect(native_->screen, native_->resolutionHandler);
    }
    if (native_->compositedHandler) {
        g_signal_handler_disconnect(native_->screen, native_->compositedHandler);
    }
    if (native_->tipTimer) {
        g_source_remove(native_->tipTimer);
    }
    if (native_->timerSource) {
        g_source_remove(native_->timerSource);
    }
    if (native_->idleSource) {
        g_source_remove(native_->idleSource);
    }
    if (native_->toplevel) {
        GtkWidget* toplevel = native_->toplevel;
        native_->destroyed = true;
        gtk_widget_destroy(toplevel);
    }
}

kit::Window* GtkHost::window() const {
    return native_->window;
}

void* GtkHost::nativeWindow() const {
    return native_->live() ? native_->toplevel : nullptr;
}

bool GtkHost::open(kit::Window& window, kit::LoadError* error) {
    if (native_->window || !initialise()) {
        if (error) {
            *error = kit::LoadError{native_->window ? "this host already shows a window"
                                                    : "no display to open a window on"};
        }
        return false;
    }
    Native* n = native_.get();
    n->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(n->toplevel), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(n->toplevel), FALSE);
    gtk_widget_set_app_paintable(n->toplevel, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(n->toplevel))) {
        gtk_widget_set_visual(n->toplevel, rgba);
    }
    n->area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(n->area, TRUE);
    gtk_widget_add_events(n->area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                       GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_container_add(GTK_CONTAINER(n->toplevel), n->area);
    g_signal_connect(n->area, "draw", G_CALLBACK(onDraw), n);
    g_signal_connect(n->area, "motion-notify-event", G_CALLBACK(onMotion), n);
    g_signal_connect(n->area, "button-press-event", G_CALLBACK(onButtonPress), n);
    g_signal_connect(n->area, "button-release-event", G_CALLBACK(onButtonRelease), n);
    g_signal_connect(n->area, "leave-notify-event", G_CALLBACK(onLeave), n);
    g_signal_connect(n->toplevel, "key-press-event", G_CALLBACK(onKeyPress), n);
    g_signal_connect(n->toplevel, "focus-in-event", G_CALLBACK(onFocus), n);
    g_signal_connect(n->toplevel, "focus-out-event", G_CALLBACK(onFocus), n);
    g_signal_connect(n->toplevel, "window-state-event", G_CALLBACK(onWindowState), n);
    g_signal_connect(n->toplevel, "map", G_CALLBACK(onMapChange), n);
    g_signal_connect(n->toplevel, "unmap", G_CALLBACK(onMapChange), n);
    g_signal_connect(n->toplevel, "delete-event", G_CALLBACK(onDelete), n);
    g_signal_connect(n->toplevel, "destroy", G_CALLBACK(onDestroy), n);
    g_signal_connect(n->toplevel, "notify::scale-factor", G_CALLBACK(onDpiChanged), n);
    g_signal_connect(n->toplevel, "configure-event", G_CALLBACK(onConfigure), n);
    n->screen = gtk_widget_get_screen(n->toplevel);
    // GTK's settings give the screen its resolution (Xft.dpi times GDK_DPI_SCALE).
    gtk_settings_get_for_screen(n->screen);
    n->resolutionHandler =
        g_signal_connect(n->screen, "notify::resolution", G_CALLBACK(onDpiChanged), n);
    n->compositedHandler =
        g_signal_connect(n->screen, "composited-changed", G_CALLBACK(onCompositedChanged), n);
    gtk_widget_show(n->area);

    n->window = &window;
    if (!window.create(*this, error)) {
        n->window = nullptr;
        GtkWidget* toplevel = n->toplevel;
        gtk_widget_destroy(toplevel);
        return false;
    }
    return true;
}

void GtkHost::centre() {
    Native* n = native_.get();
    if (!n->live()) {
        return;
    }
    GdkMonitor* monitor = monitorFor(n->toplevel);
    if (!monitor) {
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int w = 0;
    int h = 0;
    gtk_widget_get_size_request(n->area, &w, &h);
    gtk_window_move(GTK_WINDOW(n->toplevel), area.x + (area.width - w) / 2,
                    area.y + (area.height - h) / 2);
}

void GtkHost::run() {
    Native* n = native_.get();
    if (!n->live()) {
        return;
    }
    n->running = true;
    gtk_main();
    n->running = false;
}

kit::Point GtkHost::position() const {
    kit::Point p;
    if (native_->toplevel) {
        gtk_window_get_position(GTK_WINDOW(native_->toplevel), &p.x, &p.y);
    }
    return p;
}

int GtkHost::scaleFactor() const {
    return native_->factor();
}

void GtkHost::invalidate(const kit::Rect&) {
    if (native_->area) {
        gtk_widget_queue_draw(native_->area);
    }
}

void GtkHost::resize(kit::Size size) {
    Native* n = native_.get();
    if (!n->area) {
        return;
    }
    int f = n->factor();
    int w = (size.width + f - 1) / f;
    int h = (size.height + f - 1) / f;
    gtk_widget_set_size_request(n->area, w, h);
    gtk_window_resize(GTK_WINDOW(n->toplevel), w, h);
    gtk_widget_queue_draw(n->area);
    if (n->live() && n->window->isCreated()) {
        // As a native resize would, tell the window its new size.
        kit::Message m;
        m.id = kit::kSizeMessage;
        m.wParam = static_cast<std::uint64_t>(n->minimized ? kit::SizeKind::Minimized
                                                           : kit::SizeKind::Restored);
        m.size = size;
        n->window->dispatch(m);
    }
}

void GtkHost::wake() {
    if (!native_->idleSource) {
        native_->idleSource = g_idle_add(onIdle, native_.get());
    }
}

void GtkHost::timersChanged() {
    Native* n = native_.get();
    if (n->timerSource) {
        g_source_remove(n->timerSource);
        n->timerSource = 0;
    }
    if (!n->live()) {
        return;
    }
    std::optional<std::uint64_t> due = n->window->nextTimerDue();
    if (!due) {
        return;
    }
    std::uint64_t now = nowMs();
    guint delay =
        *due > now ? static_cast<guint>(std::min<std::uint64_t>(*due - now, 1u << 30)) : 0;
    n->timerSource = g_timeout_add(delay, onTimer, n);
}

kit::Size GtkHost::workArea() const {
    Native* n = native_.get();
    GdkMonitor* monitor = windowMonitor(n->toplevel);
    if (!monitor) {
        return {};
    }
    n->fittedMonitor = monitor;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);  // the geometry when no panel is known
    const int f = n->factor();
    return {area.width * f, area.height * f};
}

int GtkHost::displayDpi() const {
    GdkScreen* screen =
        native_->toplevel ? gtk_widget_get_screen(native_->toplevel) : gdk_screen_get_default();
    if (!screen) {
        return effectiveDpi(-1, native_->factor());
    }
    gtk_settings_get_for_screen(screen);  // sets the screen's resolution on first use
    return effectiveDpi(gdk_screen_get_resolution(screen), native_->factor());
}

std::uint64_t GtkHost::nowMs() const {
    return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000);
}

void GtkHost::setCursor(kit::Cursor cursor) {
    Native* n = native_.get();
    if (cursor == n->cursor || !n->area) {
        return;
    }
    n->cursor = cursor;
    GdkWindow* gdkWindow = gtk_widget_get_window(n->area);
    if (!gdkWindow) {
        return;
    }
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(gdkWindow),
                                            cursor == kit::Cursor::Hand ? "pointer" : "default");
    gdk_window_set_cursor(gdkWindow, c);
    if (c) {
        g_object_unref(c);
    }
}

void GtkHost::setTooltip(const std::string& text) {
    // The kit calls this whenever another control becomes hot: the tooltip of the old one
    // goes, the new one's shows once the pointer has rested on it.
    Native* n = native_.get();
    hideTooltip(n);
    n->tooltip = text;
    if (!text.empty() && n->live()) {
        n->tipTimer = g_timeout_add(kTooltipDelayMs, onTooltipTimer, n);
    }
}

void GtkHost::setTitle(const std::string& title) {
    if (native_->toplevel) {
        gtk_window_set_title(GTK_WINDOW(native_->toplevel), title.c_str());
    }
}

void GtkHost::setIcon(std::span<const kit::IconImage> images) {
    if (!native_->toplevel) {
        return;
    }
    GList* list = nullptr;
    for (const kit::IconImage& image : images) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader == nullptr) {
            continue;
        }
        bool written = gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr);
        bool closed = gdk_pixbuf_loader_close(loader, nullptr);
        GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        if (pixbuf != nullptr) {
            list = g_list_append(list, g_object_ref(pixbuf));
        }
        g_object_unref(loader);
    }
    gtk_window_set_icon_list(GTK_WINDOW(native_->toplevel), list);
    g_list_free_full(list, g_object_unref);
}

void GtkHost::show(bool visible) {
    Native* n = native_.get();
    if (!n->toplevel) {
        return;
    }
    if (visible) {
        gtk_widget_show(n->toplevel);
        gtk_widget_grab_focus(n->area);
    } else {
        hideTooltip(n);
        gtk_widget_hide(n->toplevel);
    }
}

void GtkHost::minimize() {
    if (native_->toplevel) {
        gtk_window_iconify(GTK_WINDOW(native_->toplevel));
    }
}

void GtkHost::present(const std::string& activationToken) {
    Native* n = native_.get();
    if (!n->live() || !gtk_widget_get_visible(n->toplevel)) {
        return;
    }
    GtkWindow* toplevel = GTK_WINDOW(n->toplevel);
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdkWindow = gtk_widget_get_window(n->toplevel);
    if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) {
        if (!activationToken.empty()) {
            // Takes the user time from the id's "_TIME" part, which the presenting below
            // then uses, and tells the launcher that the start it announced is complete.
            gtk_window_set_startup_id(toplevel, activationToken.c_str());
        }
        if (activationToken.find("_TIME") == std::string::npos) {
            // No time from the launcher: the request is the user's action of just now.
            time = gdk_x11_get_server_time(gdkWindow);
        }
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gtk_widget_get_display(n->toplevel);
    if (GDK_IS_WAYLAND_DISPLAY(display) && !activationToken.empty()) {
        // The compositor lets the window take the focus with the requester's token.
        gdk_wayland_display_set_startup_notification_id(display, activationToken.c_str());
    }
#endif
    if (n->minimized) {
        gtk_window_deiconify(toplevel);
    }
    gtk_window_present_with_time(toplevel, time);
}

bool GtkHost::isMinimized() const {
    return native_->minimized;
}

bool GtkHost::isVisible() const {
    return native_->toplevel && gtk_widget_get_visible(native_->toplevel);
}

void GtkHost::destroy() {
    Native* n = native_.get();
    n->destroyed = true;
    hideTooltip(n);
    if (n->timerSource) {
        g_source_remove(n->timerSource);
        n->timerSource = 0;
    }
    if (n->toplevel) {
        gtk_widget_destroy(n->toplevel);  // onDestroy ends run()
    }
}

}  // namespace hosts
