#include "KitTestSupport.h"

#include "kit/BoxLayout.h"
#include "kit/Label.h"

namespace kittest {

std::unique_ptr<kit::Control> RecordingWindow::createCustomControl(std::string_view tag) {
    if (tag == "Custom") {
        return std::make_unique<kit::Label>();
    }
    if (tag == "CustomBox") {
        return std::make_unique<kit::VerticalLayout>();
    }
    return nullptr;
}

}  // namespace kittest
