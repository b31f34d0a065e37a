// bench-frame: full repaints of the main window's look (the linked skin package, the
// program's controls, the corner mask) through the headless host, at 100 % and 200 %.
//
//   bench-frame [--frames N] [--png PATH] [--png2x PATH] [--dialog] [--document FILE]
//
// Prints the median, mean and spread per scale; the last line is
//   repaint_ms_100=<median> repaint_ms_200=<median>
// or, with --dialog, which shows the modal dialog layer (card and shadow) in every frame,
//   repaint_dialog_ms_100=<median> repaint_dialog_ms_200=<median>
// With --png / --png2x, the first frame at 100 % / 200 % is also written to PATH.
//
// Without --document the window is the look alone (layout, controls, corner mask; no
// controller, so texts stay as the layout has them). With --document it is the real main
// window, ui::MainWindow, as a user sees it: its texts applied, and the remote document
// answered with FILE's bytes and loaded before the first frame (the accelerator rows
// filled from it), and any toast of the start-up (discovery finding no game) gone. The
// game folder is whatever discovery finds in the environment, and settings are neither
// read nor written; scripts/window-pictures runs it in an empty home.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LookTestWindow.h"
#include "hosts/HeadlessHost.h"
#include "remote/Response.h"
#include "ui/DesktopServices.h"
#include "ui/MainWindow.h"

namespace {

// Desktop services that do nothing: nothing is clicked while frames are measured.
class NoDesktop : public ui::DesktopServices {
public:
    ui::FolderPick pickFolder(void*, const std::filesystem::path&,
                              const std::string& = {}) override {
        return {ui::FolderPick::Outcome::Cancelled, {}};
    }
    bool copyText(const std::string&) override { return false; }
    void storeClipboard() override {}
    bool openUri(const std::string&) override { return false; }
};

// Lets the real window take in its first download through its own timer, then lets a
// start-up toast run its time. False when the document was not accepted.
bool settle(hosts::HeadlessHost& host, ui::MainWindow& window) {
    using State = boosters::RemoteConfigLoader::State;
    for (int i = 0; i < 2000 && window.loaderState() == State::Loading; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        host.advance(ui::MainWindow::kConfigTimerPeriodMs);
    }
    host.advance(ui::MainWindow::kToastDurationMs);
    return window.loaderState() == State::Loaded;
}

struct Figures {
    double median = 0;
    double mean = 0;
    double min = 0;
    double max = 0;
};

// Renders `frames` full repaints at `dpi` and answers their times in milliseconds.
bool measure(kit::Skin& skin, int dpi, int frames, const std::string& png, bool dialog,
             const std::optional<std::string>& document, Figures& out) {
    hosts::HeadlessHost host;
    host.setDisplayDpi(dpi);
    NoDesktop desktop;  // outlives the window
    std::unique_ptr<kit::Window> owned;
    ui::MainWindow* real = nullptr;
    if (document) {
        std::string body = *document;
        auto main = std::make_unique<ui::MainWindow>(
            skin, std::filesystem::path(),
            [body](const std::atomic<bool>&) {
                return boosters::Response{200, body};
            },
            desktop);
        real = main.get();
        owned = std::move(main);
    } else {
        owned = std::make_unique<uitest::LookTestWindow>(skin);
    }
    kit::Window& window = *owned;
    kit::LoadError error;
    if (!host.open(window, &error)) {
        std::fprintf(stderr, "bench-frame: the window does not build: %s\n",
                     error.describe().c_str());
        return false;
    }
    if (real != nullptr && !settle(host, *real)) {
        std::fprintf(stderr, "bench-frame: the window did not accept the document\n");
        return false;
    }
    if (kit::Control* modal = window.findControl("serviceModal"); modal && dialog) {
        modal->setVisible(true);
    }
    host.render();  // warm the image cache and the fonts
    if (!png.empty() && !host.savePng(png)) {
        std::fprintf(stderr, "bench-frame: cannot write %s\n", png.c_str());
        return false;
    }
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        window.invalidate();
        auto start = std::chrono::steady_clock::now();
        host.render();
        auto stop = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(ms.begin(), ms.end());
    out.median = ms[ms.size() / 2];
    double sum = 0;
    for (double v : ms)
        sum += v;
    out.mean = sum / static_cast<double>(ms.size());
    out.min = ms.front();
    out.max = ms.back();
    std::printf("scale %3d%%  %4dx%-4d  frames %d  median %.3f ms  mean %.3f  min %.3f  max %.3f\n",
                window.scale(), window.clientSize().width, window.clientSize().height, frames,
                out.median, out.mean, out.min, out.max);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 200;
    std::string png;
    std::string png2x;
    bool dialog = false;
    std::optional<std::string> document;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (arg == "--png2x" && i + 1 < argc) {
            png2x = argv[++i];
        } else if (arg == "--dialog") {
            dialog = true;
        } else if (arg == "--document" && i + 1 < argc) {
            std::ifstream in(argv[++i], std::ios::binary);
            std::ostringstream bytes;
            if (!in || !(bytes << in.rdbuf())) {
                std::fprintf(stderr, "bench-frame: cannot read %s\n", argv[i]);
                return 1;
            }
            document = bytes.str();
        } else {
            std::fprintf(stderr,
                         "usage: bench-frame [--frames N] [--png PATH] [--png2x PATH] [--dialog] "
                         "[--document FILE]\n");
            return 2;
        }
    }
    kit::LoadError error;
    std::unique_ptr<kit::Skin> skin = ui::loadSkinPackage(&error);
    if (!skin) {
        std::fprintf(stderr, "bench-frame: skin package: %s\n", error.describe().c_str());
        return 1;
    }
    Figures at100;
    Figures at200;
    if (!measure(*skin, 96, frames, png, dialog, document, at100) ||
        !measure(*skin, 192, frames, png2x, dialog, document, at200)) {
        return 1;
    }
    const char* key = dialog ? "repaint_dialog_ms" : "repaint_ms";
    std::printf("%s_100=%.3f %s_200=%.3f\n", key, at100.median, key, at200.median);
    return 0;
}
