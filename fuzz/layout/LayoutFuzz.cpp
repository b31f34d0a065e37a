// The UI kit's layout builder with any bytes as the window's layout document: the window
// is built in a headless host with the program's control factory, laid out, painted once
// and clicked. The package around the layout holds a language document and one
// image of each kind, so image and text attributes find something to load.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "hosts/HeadlessHost.h"
#include "kit/Skin.h"
#include "kit/Window.h"
#include "ui/CustomControls.h"

namespace {

// A 2 x 2 opaque PNG and a small SVG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x28,
    0x0b, 0xfb, 0x0f, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x30, 0x1e, 0x07, 0x2d, 0x24, 0x77, 0xa9,
    0x60, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
constexpr std::string_view kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
    "<circle cx='8' cy='8' r='6' fill='#7656FF'/></svg>";
constexpr std::string_view kLanguage =
    "<root><Text id='res_brand' value='苍澜之冠2'/>"
    "<Text id='res_site' value='{c #C5B4FF}{f 1}site{/f}{/c}'/></root>";

// A stored (uncompressed) zip of `files`, built in memory.
std::vector<std::uint8_t> makeZip(const std::map<std::string, std::string>& files) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : files) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    std::vector<std::uint8_t> out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        out.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
        zip_source_seek(buffer, 0, SEEK_SET);
        zip_source_read(buffer, out.data(), out.size());
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// The window with the program's own control factory, so its controls' attributes are read
// from the fuzzed layout as well.
class FuzzWindow : public kit::Window {
public:
    using Window::Window;
    std::string skinFile() const override { return "MainWindow.xml"; }
    std::unique_ptr<kit::Control> createCustomControl(std::string_view tag) override {
        return ui::createCustomControl(tag);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string layout(reinterpret_cast<const char*>(data), size);
    const auto package = makeZip({{"MainWindow.xml", layout},
                                  {"languages/zh-cn.xml", std::string(kLanguage)},
                                  {"assets/a.png", std::string(std::begin(kPng), std::end(kPng))},
                                  {"assets/b.svg", std::string(kSvg)}});
    FUZZ_CHECK(!package.empty());
    auto skin = kit::Skin::open(package);
    FUZZ_CHECK(skin != nullptr);
    FUZZ_CHECK(skin->loadTextResources("languages/zh-cn.xml", "zh-cn"));

    FuzzWindow window(*skin);
    hosts::HeadlessHost host;
    kit::LoadError error;
    if (!host.open(window, &error)) {
        FUZZ_CHECK(!error.message.empty());
        return 0;
    }
    window.updateLayout();
    host.render();
    host.click(10, 10);
    host.advance(100);
    return 0;
}
