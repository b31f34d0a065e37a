#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "KitTestSupport.h"
#include "kit/Package.h"
#include "kit/TextResources.h"
#include "kit/XmlDocument.h"

namespace {

using kittest::makeZip;

TEST(PackageTest, FindsFilesWithoutRegardToCaseAndBackslashes) {
    auto bytes = makeZip({{"assets/Logo.svg", "<svg/>"}, {"MainWindow.xml", "<Window/>"}});
    kit::LoadError error;
    auto package = kit::Package::open(bytes, &error);
    ASSERT_TRUE(package) << error.describe();
    EXPECT_EQ(package->read("ASSETS\\logo.SVG"), "<svg/>");
    EXPECT_EQ(package->read("mainwindow.xml"), "<Window/>");
    EXPECT_FALSE(package->read("assets/missing.svg"));
    EXPECT_TRUE(package->contains("Assets/LOGO.svg"));
}

TEST(PackageTest, DamagedArchivesFailCleanly) {
    auto good = makeZip({{"a.txt", std::string(5000, 'x')}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool mayOpen;  // the directory may be intact while the entry is not
    };
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<std::uint8_t> garbage(300, 0x5A);
    std::vector<std::uint8_t> corruptData = good;
    // Flip bytes inside the compressed data (after the 30-byte local header and name).
    for (std::size_t i = 40; i < 60 && i < corruptData.size(); ++i) {
        corruptData[i] ^= 0xFF;
    }
    const Case cases[] = {
        {"empty", {}, false},
        {"garbage", garbage, false},
        {"truncated", truncated, false},
        {"corrupt entry data", corruptData, true},
    };
    for (const Case& c : cases) {
        kit::LoadError error;
        auto package = kit::Package::open(c.bytes, &error);
        EXPECT_TRUE(package == nullptr || c.mayOpen) << c.what;
        if (package) {
            // Opens (the directory is intact) but the damaged entry does not read.
            EXPECT_FALSE(package->read("a.txt")) << c.what;
        } else {
            EXPECT_FALSE(error.message.empty()) << c.what;
        }
    }
}

// Overwrites the CRC-32 of the first entry in its local header and in the central
// directory, so that the archive stays consistent and only the data disagrees.
void spoilFirstChecksum(std::vector<std::uint8_t>& zip) {
    const std::uint8_t central[] = {'P', 'K', 1, 2};
    auto at = std::search(zip.begin(), zip.end(), std::begin(central), std::end(central));
    ASSERT_NE(at, zip.end());
    zip[14] ^= 0x55;
    *(at + 16) ^= 0x55;
}

TEST(PackageTest, OversizedEntriesAndWrongChecksumsReadAsMissing) {
    {
        auto bytes = makeZip(
            {{"big.bin", std::string(kit::Package::kMaxEntryBytes + 1, '\0')}, {"ok.txt", "fine"}});
        auto package = kit::Package::open(bytes);
        ASSERT_TRUE(package);
        EXPECT_TRUE(package->contains("big.bin"));
        EXPECT_FALSE(package->read("big.bin"));
        EXPECT_EQ(package->read("ok.txt"), "fine");
    }
    {
        auto bytes = makeZip({{"a.txt", std::string(3000, 'a')}, {"b.txt", "fine"}});
        spoilFirstChecksum(bytes);
        kit::LoadError error;
        auto package = kit::Package::open(bytes, &error);
        ASSERT_TRUE(package) << error.describe();
        EXPECT_FALSE(package->read("a.txt"));
        EXPECT_EQ(package->read("b.txt"), "fine");
    }
}

TEST(PackageTest, MutatedArchivesNeverCrashTheReader) {
    auto good = makeZip(
        {{"MainWindow.xml", std::string(3000, 'w')}, {"assets/a.png", std::string(2000, 'p')}});
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = good;
        int flips = 1 + static_cast<int>(next() % 8);
        for (int i = 0; i < flips; ++i) {
            bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
        }
        if (round % 10 == 0) {
            bytes.resize(next() % bytes.size());
        }
        if (auto package = kit::Package::open(bytes)) {
            for (const std::string& path : package->paths()) {
                auto data = package->read(path);
                if (data && path == "MainWindow.xml") {
                    kit::XmlDocument doc;
                    doc.parse(*data);
                }
            }
        }
    }
}

TEST(XmlDocumentTest, RefusesEmptyOversizedAndMalformedDocuments) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        int line;  // 0: not checked
        int column = 0;
    };
    std::string big = "<r>" + std::string(kit::XmlDocument::kMaxBytes, ' ') + "</r>";
    std::string exactlyMax = "<r>" + std::string(kit::XmlDocument::kMaxBytes - 7, ' ') + "</r>";
    const Case cases[] = {
        {"empty", "", false, 0},
        {"too large", big, false, 0},
        {"at the limit", exactlyMax, true, 0},
        {"unclosed", "<a>\n  <b>\n</a>", false, 3},
        {"text only", "just text", false, 1, 1},
        {"fine", "<root><Text id='x' value='y'/></root>", true, 0},
        {"text before the root", "\n  x<r/>", false, 2, 3},
        {"second root", "<r a='&amp;'/>\n <r/>", false, 2, 2},
        {"text after the root", "<r><a>&lt;</a></r>\n\n  tail", false, 3, 3},
        {"unterminated comment after the root", "<r/>\n<!-- open", false, 2},
        {"nothing but a comment", "<!-- c -->", false, 0},
        {"unclosed at the end", "<r>\n<a>\n", false, 0},
        {"markup around the root",
         "<?xml version='1.0'?>\n<!-- a -->\n<?pi x?><r/>\n<!-- b --><?pi y?>\n", true, 0},
    };
    for (const Case& c : cases) {
        kit::XmlDocument doc;
        kit::LoadError error;
        EXPECT_EQ(doc.parse(c.text, &error), c.ok) << c.what << ": " << error.describe();
        EXPECT_EQ(doc.root() != nullptr, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_FALSE(error.message.empty()) << c.what;
            if (c.line) {
                EXPECT_EQ(error.line, c.line) << c.what << ": " << error.describe();
            }
            if (c.column) {
                EXPECT_EQ(error.column, c.column) << c.what << ": " << error.describe();
            }
        }
    }
}

TEST(TextResourcesTest, ReadsTextElementsInAnyCaseLaterWins) {
    auto bytes = makeZip({{"languages/zh-cn.xml",
                           "<root>"
                           "<Text id='res_brand' value='苍澜之冠2'/>"
                           "<TEXT ID='res_title' VALUE='first'/>"
                           "<text id='res_title' value='second'/>"
                           "<Text id='res_novalue'/>"
                           "<Other id='res_other' value='x'/>"
                           "<Text id='res_empty' value=''/>"
                           "</root>"}});
    auto package = kit::Package::open(bytes);
    ASSERT_TRUE(package);
    kit::TextResources texts;
    ASSERT_TRUE(texts.load(*package, "languages\\zh-cn.xml"));
    EXPECT_EQ(texts.resolve("res_brand"), "苍澜之冠2");
    EXPECT_EQ(texts.resolve("res_title"), "second");
    EXPECT_EQ(texts.resolve("res_novalue"), "res_novalue");  // skipped: no value
    EXPECT_EQ(texts.resolve("res_other"), "res_other");
    EXPECT_EQ(texts.resolve("res_empty"), "");
    EXPECT_EQ(texts.resolve("brand"), "brand");  // ids keep their prefix

    kit::LoadError error;
    EXPECT_FALSE(texts.load(*package, "languages/en.xml", &error));
    EXPECT_NE(error.message.find("languages/en.xml"), std::string::npos);
}

}  // namespace
