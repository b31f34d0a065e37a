#pragma once

// A stand-in for the program's main window in tests and benchmarks: the layout of the
// skin package, the program's own controls, the window metrics at initialisation and the
// corner mask on every frame - the look without the controller.

#include <memory>
#include <string>
#include <string_view>

#include "kit/Message.h"
#include "kit/Window.h"
#include "ui/CornerMask.h"
#include "ui/CustomControls.h"
#include "ui/SkinPackage.h"
#include "ui/WindowLook.h"

namespace uitest {

class LookTestWindow : public kit::Window {
public:
    explicit LookTestWindow(kit::Skin& skin, std::string file = ui::kLayoutFile)
        : Window(skin), file_(std::move(file)) {}

    std::string skinFile() const override { return file_; }
    std::unique_ptr<kit::Control> createCustomControl(std::string_view tag) override {
        return ui::createCustomControl(tag);
    }
    void initWindow() override { dpiUsed = ui::applyWindowMetrics(*this); }
    bool handleCustomMessage(kit::Message& message) override {
        if (message.id == kit::kLayeredPaintMessage) {
            ++layeredPaints;
            return ui::onLayeredPaint(cornerMask, *this, message);
        }
        return false;
    }

    ui::CornerMask cornerMask;
    int dpiUsed = 0;
    int layeredPaints = 0;

private:
    std::string file_;
};

}  // namespace uitest
