#pragma once

// Helpers for tests that drive the UI kit: an in-memory zip writer, a PNG maker, and a
// window that records what the kit tells it. Usable by any test under tests/.

#ifdef _WIN32
#include "windows/ZipWriter.h"
#else
#include <zip.h>
#endif

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/Message.h"
#include "kit/Notification.h"
#include "kit/Skin.h"
#include "kit/Window.h"

namespace kittest {

#ifndef _WIN32
// Writes a zip archive into memory with the given files (path -> bytes), deflated.
inline std::vector<std::uint8_t> makeZip(const std::map<std::string, std::string>& files) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : files) {
        zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
        zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    }
    zip_close(za);
    std::vector<std::uint8_t> out;
    if (zip_source_open(src) == 0) {
        zip_source_seek(src, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(src);
        zip_source_seek(src, 0, SEEK_SET);
        out.resize(static_cast<std::size_t>(size));
        zip_source_read(src, out.data(), out.size());
        zip_source_close(src);
    }
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}
#endif

// A PNG of w x h pixels filled with one ARGB colour.
inline std::string makePng(int w, int h, std::uint32_t argb) {
    std::unique_ptr<kit::FrameBuffer> frame = kit::graphics().createFrame({w, h});
    if (!frame) {
        return {};
    }
    frame->canvas()->fillRect({0, 0, w, h}, argb);
    return kit::graphics().encodePng(frame->frame()).value_or(std::string());
}

// A skin over its own zip bytes (kept alive here, since the package reads them in place).
struct TestSkin {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<kit::Skin> skin;

    explicit TestSkin(const std::map<std::string, std::string>& files)
        : bytes(makeZip(files)), skin(kit::Skin::open(bytes)) {}
};

// Wraps a control element in a Window element with the given extra declarations.
inline std::string layout(const std::string& rootControl,
                          const std::string& windowAttrs = "size=\"200,100\"",
                          const std::string& declarations = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window " + windowAttrs + ">\n" +
           declarations + rootControl + "\n</Window>\n";
}

// A window that records notifications and messages; the factory makes "Custom" tags as
// plain labels and "CustomBox" tags as vertical layouts.
class RecordingWindow : public kit::Window {
public:
    explicit RecordingWindow(kit::Skin& skin, std::string file = "Layout.xml")
        : Window(skin), file_(std::move(file)) {}

    std::string skinFile() const override { return file_; }
    std::unique_ptr<kit::Control> createCustomControl(std::string_view tag) override;
    void notify(kit::Notification& n) override {
        notifications.push_back(n.type + ":" + (n.sender ? n.sender->name() : "") + ":" +
                                std::to_string(n.wParam));
        if (onNotify) {
            onNotify(n);
        }
    }
    bool messageFilter(kit::Message& m) override {
        trace.push_back("filter:" + std::to_string(m.id));
        return filterConsumes && filterConsumes(m);
    }
    bool onSize(kit::Message& m) override {
        trace.push_back("size:" + std::to_string(m.wParam));
        return false;
    }
    bool onKeyDown(kit::Message& m) override {
        trace.push_back("keydown:" + std::to_string(m.wParam));
        return false;
    }
    bool handleCustomMessage(kit::Message& m) override {
        trace.push_back("custom:" + std::to_string(m.id) + ":" + std::to_string(m.wParam));
        return customConsumes && customConsumes(m);
    }
    void initWindow() override { initialised = true; }
    void onFinalMessage() override { finalMessage = true; }

    std::vector<std::string> notifications;
    std::vector<std::string> trace;
    std::function<void(kit::Notification&)> onNotify;
    std::function<bool(kit::Message&)> filterConsumes;
    std::function<bool(kit::Message&)> customConsumes;
    bool initialised = false;
    bool finalMessage = false;

private:
    std::string file_;
};

}  // namespace kittest
