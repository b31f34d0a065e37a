#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "SkinZip.h"
#include "kit/XmlDocument.h"
#include "ui/EmbeddedSkin.h"

namespace ui {
namespace {

enum class Kind { Xml, Png, Svg };

struct PackageFile {
    std::string path;
    Kind kind;
    double width;  // pixels for PNG, design size for SVG; unused for XML
    double height;
};

// Every file of the skin package, with the size its users rely on.
const PackageFile kPackageFiles[] = {
    {"MainWindow.xml", Kind::Xml, 0, 0},
    {"languages/zh-cn.xml", Kind::Xml, 0, 0},
    {"assets/background.png", Kind::Png, 959, 639},
    {"assets/background.svg", Kind::Svg, 959, 639},
    {"assets/logo.svg", Kind::Svg, 40, 40},
    {"assets/minimize.svg", Kind::Svg, 20, 20},
    {"assets/minimize-hover.svg", Kind::Svg, 24, 24},
    {"assets/close.svg", Kind::Svg, 20, 20},
    {"assets/close-hover.svg", Kind::Svg, 24, 24},
    {"assets/diamond.png", Kind::Png, 32, 39},
    {"assets/status.svg", Kind::Svg, 13.3333, 13.3333},
    {"assets/status-success.svg", Kind::Svg, 16, 16},
    {"assets/path-success.svg", Kind::Svg, 16, 16},
    {"assets/share.svg", Kind::Svg, 12, 12},
    {"assets/refresh.svg", Kind::Svg, 16, 16},
    {"assets/arrow.svg", Kind::Svg, 16, 16},
    {"assets/update-dialog.svg", Kind::Svg, 24, 24},
    {"assets/version-arrow.svg", Kind::Svg, 24, 24},
};

// Without an SVG renderer (Windows) the package also holds a PNG rendering of each SVG
// image the window shows, per display scale, at the size the window shows it then.
#ifdef _WIN32
struct Rendered {
    const char* stem;
    int size;  // square, pixels at 100 %
};
const Rendered kRendered[] = {
    {"logo", 36},          {"minimize", 20}, {"minimize-hover", 20}, {"close", 20},
    {"close-hover", 20},   {"status", 16},   {"status-success", 16}, {"path-success", 16},
    {"share", 12},         {"refresh", 16},  {"arrow", 16},          {"update-dialog", 24},
    {"version-arrow", 24},
};
const int kRenderScales[] = {100, 125, 150, 175, 200, 225, 250, 300};
#endif

std::vector<PackageFile> packageFiles() {
    std::vector<PackageFile> files(std::begin(kPackageFiles), std::end(kPackageFiles));
#ifdef _WIN32
    for (const Rendered& r : kRendered) {
        for (int scale : kRenderScales) {
            double side = (r.size * scale + 50) / 100;  // as the kit scales sizes
            files.push_back({std::string("assets/") + r.stem + "@" + std::to_string(scale) + ".png",
                             Kind::Png, side, side});
        }
    }
#endif
    return files;
}

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Width and height from the PNG header: the signature, then the IHDR chunk first.
std::optional<PngSize> pngSize(const std::string& bytes) {
    static const std::string kSignature("\x89PNG\r\n\x1A\n", 8);
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    auto bigEndian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return PngSize{bigEndian(16), bigEndian(20)};
}

class EmbeddedSkinPackage : public ::testing::Test {
protected:
    void SetUp() override {
        bytes = embeddedSkinPackage();
        ASSERT_FALSE(bytes.empty()) << "the program was linked without the skin package";
        package = test::SkinZip::open(bytes);
        ASSERT_NE(package, nullptr) << "the embedded skin package does not open";
    }
    std::span<const std::uint8_t> bytes;
    std::unique_ptr<test::SkinZip> package;
};

TEST_F(EmbeddedSkinPackage, IsAZipReadInPlace) {
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, "PK\x03\x04"));
    // The same bytes each time: the blob lives in the program image, not in a copy.
    EXPECT_EQ(embeddedSkinPackage().data(), bytes.data());
    EXPECT_LT(bytes.size(), 2u * 1024 * 1024);
}

TEST_F(EmbeddedSkinPackage, ListsExactlyThePackageFilesDeflated) {
    std::vector<std::string> listed;
    for (const test::SkinZipEntry& entry : package->entries()) {
        SCOPED_TRACE(entry.name);
        listed.push_back(entry.name);
        EXPECT_TRUE(entry.deflated);
        EXPECT_FALSE(entry.encrypted);
        EXPECT_GT(entry.size, 0u);
    }
    std::vector<std::string> expected;
    for (const PackageFile& file : packageFiles()) {
        expected.emplace_back(file.path);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(EmbeddedSkinPackage, ImagesHaveTheirSizesAndDocumentsParse) {
    for (const PackageFile& file : packageFiles()) {
        SCOPED_TRACE(file.path);
        const std::optional<std::string> content = package->read(file.path);
        ASSERT_TRUE(content.has_value());
        switch (file.kind) {
            case Kind::Png: {
                const std::optional<PngSize> size = pngSize(*content);
                ASSERT_TRUE(size.has_value()) << "not a PNG";
                EXPECT_EQ(size->width, file.width);
                EXPECT_EQ(size->height, file.height);
                break;
            }
            case Kind::Svg: {
                kit::XmlDocument document;
                kit::LoadError error;
                ASSERT_TRUE(document.parse(*content, &error)) << error.describe();
                const kit::XmlElement& svg = *document.root();
                ASSERT_EQ(svg.name(), "svg");
                auto number = [&](std::string_view name) {
                    return std::strtod(std::string(svg.attribute(name)).c_str(), nullptr);
                };
                EXPECT_DOUBLE_EQ(number("width"), file.width);
                EXPECT_DOUBLE_EQ(number("height"), file.height);
                EXPECT_FALSE(svg.attribute("viewBox").empty());
                break;
            }
            case Kind::Xml: {
                // The UI kit reads documents of up to 4 MiB; these stay far below.
                EXPECT_LT(content->size(), 20u * 1024);
                kit::XmlDocument document;
                kit::LoadError error;
                EXPECT_TRUE(document.parse(*content, &error)) << error.describe();
                break;
            }
        }
    }
}

}  // namespace
}  // namespace ui
