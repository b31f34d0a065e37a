#pragma once

// The window's set-up and per-frame shaping, as the main window calls them.
//
//   void MainWindow::initWindow() {
//       ui::applyWindowMetrics(*this);                   // first: icons, DPI, size
//       ...
//   }
//   bool MainWindow::handleCustomMessage(kit::Message& m) {
//       if (m.id == kit::kLayeredPaintMessage) {
//           return ui::onLayeredPaint(cornerMask, *this, m);
//       }
//       ...
//   }
//
// The window's size handler must leave kSizeMessage unconsumed (answer false), so that
// the kit lays the controls out at the new size.

#include <cstdint>
#include <span>
#include <vector>

#include "kit/Message.h"
#include "kit/Window.h"
#include "kit/WindowHost.h"
#include "portable/IntMath.h"
#include "ui/CornerMask.h"

namespace ui {

// The window's size and corner radius in layout pixels at 96 DPI.
inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 640;
inline constexpr int kCornerRadius = 12;

// number * numerator / denominator, rounded half away from zero; -1 for a zero
// denominator. (The rounding every DPI conversion here uses.)
using portable::mulDiv;

// The window size in pixels for `dpi`: 960 x 640 at 96, 1440 x 960 at 144; the layout's
// size at the kit scale of `dpi` (998 x 666 at 100 DPI, scale 104).
kit::Size windowSizeForDpi(int dpi);

// The corner radius in pixels for the kit scale (percent): 12 at 100, 18 at 150.
int cornerRadiusForScale(int scale);

// The application icon in the sizes linked into the program (256, 128, 64, 48, 32, 24,
// 16), largest first; empty when the program was linked without them.
std::vector<kit::IconImage> applicationIcon();

// Initialisation step "icons, DPI and size" of a created window:
//   1. hands the application icon to the host (when it shows icons);
//   2. reads the DPI of the host's screen and gives it to the kit (kit scale =
//      dpi * 100 / 96, which rescales fonts, images and sizes), lowered to the largest
//      whole percent at which the window fits the host's work area
//      (kit::Window::fitToScreen): 1920x1080 at 200 % gets 168 %, 1613 x 1075;
//   3. sizes the window to the layout's 960 x 640 at that scale.
// Answers the DPI used (the scale's own DPI when the scale was lowered). Does nothing (and answers
// 0) for a window without a host.
int applyWindowMetrics(kit::Window& window);

// The handling of kit::kLayeredPaintMessage: masks the window's corners in the freshly
// painted frame with `mask`, radius cornerRadiusForScale(window.scale()), clipped to the
// repainted rectangle.
//   - message without a rectangle or frame, or a window that is not layered: answers
//     false (not handled; the kit's default path takes the message);
//   - a frame without pixels: left square, answers true;
//   - otherwise: masked, answers true (the host then shows the frame).
bool onLayeredPaint(CornerMask& mask, const kit::Window& window, kit::Message& message);

}  // namespace ui
