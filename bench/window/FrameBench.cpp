// bench-frame: full repaints of the main window's look (the linked skin package, the
// program's controls, the corner mask) through the headless host, at 100 % and 200 %.
//
//   bench-frame [--frames N] [--png PATH] [--dialog]
//
// Prints the median, mean and spread per scale; the last line is
//   repaint_ms_100=<median> repaint_ms_200=<median>
// or, with --dialog, which shows the modal dialog layer (card and shadow) in every frame,
//   repaint_dialog_ms_100=<median> repaint_dialog_ms_200=<median>
// With --png, the first frame at 100 % is also written to PATH.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LookTestWindow.h"
#include "hosts/HeadlessHost.h"

namespace {

struct Figures {
    double median = 0;
    double mean = 0;
    double min = 0;
    double max = 0;
};

// Renders `frames` full repaints at `dpi` and answers their times in milliseconds.
bool measure(kit::Skin& skin, int dpi, int frames, const std::string& png, bool dialog,
             Figures& out) {
    hosts::HeadlessHost host;
    host.setDisplayDpi(dpi);
    uitest::LookTestWindow window(skin);
    kit::LoadError error;
    if (!host.open(window, &error)) {
        std::fprintf(stderr, "bench-frame: the window does not build: %s\n",
                     error.describe().c_str());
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
    bool dialog = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (arg == "--dialog") {
            dialog = true;
        } else {
            std::fprintf(stderr, "usage: bench-frame [--frames N] [--png PATH] [--dialog]\n");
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
    if (!measure(*skin, 96, frames, png, dialog, at100) ||
        !measure(*skin, 192, frames, {}, dialog, at200)) {
        return 1;
    }
    const char* key = dialog ? "repaint_dialog_ms" : "repaint_ms";
    std::printf("%s_100=%.3f %s_200=%.3f\n", key, at100.median, key, at200.median);
    return 0;
}
