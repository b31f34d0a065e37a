// app_layout_rects: prints where the end-to-end tests find the main window's controls.
// The real layout is laid out by the headless host at 96 DPI with a remote document
// loaded (so the accelerator rows exist), and the toast and the update dialog are shown
// once to lay them out too. One line per control: "<name> <left> <top> <right> <bottom>",
// in window pixels. Exit code 1 when the skin or the window cannot be had.

#include <chrono>
#include <cstdio>
#include <thread>

#include "hosts/HeadlessHost.h"
#include "kit/Control.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"
#include "ui/SkinPackage.h"

namespace {

constexpr const char* kDocument = R"({
  "items": [{"name": "UU", "duration": "7天", "code": "E2E-CODE",
             "tutorialUrl": "https://vesk2.example/t"}],
  "updateVersion": "v9.9.9", "updateUrl": "https://vesk2.example/download"
})";

class NoDesktop : public ui::DesktopServices {
public:
    ui::FolderPick pickFolder(void*, const std::filesystem::path&,
                              const std::string& = {}) override {
        return {};
    }
    bool copyText(const std::string&) override { return false; }
    void storeClipboard() override {}
    bool openUri(const std::string&) override { return false; }
};

void print(const ui::MainWindow& window, const char* name) {
    if (const kit::Control* control = window.findControl(name)) {
        const kit::Rect r = control->pos();
        std::printf("%s %d %d %d %d\n", name, r.left, r.top, r.right, r.bottom);
    }
}

}  // namespace

int main() {
    auto skin = ui::loadSkinPackage();
    if (!skin) {
        std::fprintf(stderr, "app_layout_rects: the skin package does not load\n");
        return 1;
    }
    NoDesktop desktop;
    ui::MainWindow window(
        *skin, {},
        [](const std::atomic<bool>&) {
            return boosters::Response{200, kDocument};
        },
        desktop);
    hosts::HeadlessHost host;
    if (!host.open(window)) {
        std::fprintf(stderr, "app_layout_rects: the window does not build\n");
        return 1;
    }
    using State = boosters::RemoteConfigLoader::State;
    for (int i = 0; i < 1000 && window.loaderState() != State::Loaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        host.advance(ui::MainWindow::kConfigTimerPeriodMs);
    }
    host.render();
    for (const char* name :
         {"closebtn", "minbtn", "copy0", "translate", "update", "steam", "quilla", "browse"}) {
        print(window, name);
    }
    window.showToast("toast");
    host.render();
    print(window, "floating_text");
    window.showDialog(true);
    host.render();
    print(window, "dialogPanel");
    return 0;
}
