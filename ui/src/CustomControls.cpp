#include "ui/CustomControls.h"

#include "ui/controls/CodeLabel.h"
#include "ui/controls/DialogBackdrop.h"
#include "ui/controls/DialogPanel.h"
#include "ui/controls/FadeButton.h"
#include "ui/controls/SmoothButton.h"

namespace ui {

std::unique_ptr<kit::Control> createCustomControl(std::string_view tag) {
    if (tag == "HoverLinkButton") {
        return std::make_unique<FadeButton>();
    }
    if (tag == "FadeButton") {
        return std::make_unique<FadeButton>();
    }
    if (tag == "SmoothButton") {
        return std::make_unique<SmoothButton>();
    }
    if (tag == "CodeLabel") {
        return std::make_unique<CodeLabel>();
    }
    if (tag == "DialogPanel") {
        return std::make_unique<DialogPanel>();
    }
    if (tag == "DialogBackdrop") {
        return std::make_unique<DialogBackdrop>();
    }
    return nullptr;
}

}  // namespace ui
