#pragma once

// The window's factory for the program's own layout tags.

#include <memory>
#include <string_view>

#include "kit/Control.h"

namespace ui {

// The control for a layout tag the kit does not know, compared exactly
// (case-sensitive), in this order:
//   "HoverLinkButton" -> FadeButton      "CodeLabel"      -> CodeLabel
//   "FadeButton"      -> FadeButton      "DialogPanel"    -> DialogPanel
//   "SmoothButton"    -> SmoothButton    "DialogBackdrop" -> DialogBackdrop
// Any other tag: null, and the kit builds no control for that element.
std::unique_ptr<kit::Control> createCustomControl(std::string_view tag);

}  // namespace ui
