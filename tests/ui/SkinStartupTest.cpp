// loadSkinPackage: the linked package opens; every failure of the start-up table is a
// null skin with a reason.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "ui/EmbeddedSkin.h"
#include "ui/SkinPackage.h"

namespace ui {
namespace {

// The no-argument overload opens the linked package. A known id resolves to its text, and an
// unknown id comes back unchanged as itself.
TEST(SkinStartup, TheLinkedPackageOpensWithTextsAndLayout) {
    kit::LoadError error;
    std::unique_ptr<kit::Skin> skin = loadSkinPackage(&error);
    ASSERT_NE(skin, nullptr) << error.describe();
    EXPECT_EQ(skin->textResources().resolve("res_brand"), "苍澜之冠2");
    EXPECT_EQ(skin->textResources().resolve("res_noSuchText"), "res_noSuchText");
    EXPECT_TRUE(skin->package().read("mainwindow.XML"));  // paths without regard to case
}

// Each row gives `loadSkinPackage` a buffer and says whether a skin must result. Every refusal
// must also fill in a non-empty error message.
TEST(SkinStartup, FailuresYieldNoSkin) {
    const std::string kLanguage =
        "<?xml version='1.0' encoding='utf-8'?><root><Text id='res_a' value='A'/>"
        "<Text id='res_b'/></root>";
    const std::string kLayout = "<?xml version='1.0'?><Window><Container/></Window>";
    std::vector<std::uint8_t> linked(embeddedSkinPackage().begin(), embeddedSkinPackage().end());
    // Half the linked bytes ends mid-archive, so the reader must refuse rather than open a part.
    std::vector<std::uint8_t> truncated(linked.begin(), linked.begin() + linked.size() / 2);
    std::vector<std::uint8_t> garbage(4096, 0x5A);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool opens;
    };
    // A package needs both the layout and the language document. The last row spells the language
    // path in other case and still opens. The 4 MiB row holds 4u << 20 = 4194304 spaces plus its
    // tags, just over that size.
    const Case kCases[] = {
        {"no package", {}, false},
        {"damaged: cut in half", truncated, false},
        {"damaged: not a zip", garbage, false},
        {"no language document", kittest::makeZip({{"MainWindow.xml", kLayout}}), false},
        {"language document not well-formed",
         kittest::makeZip({{"MainWindow.xml", kLayout}, {"languages/zh-cn.xml", "<root><Text"}}),
         false},
        {"no layout", kittest::makeZip({{"languages/zh-cn.xml", kLanguage}}), false},
        {"empty layout",
         kittest::makeZip({{"MainWindow.xml", ""}, {"languages/zh-cn.xml", kLanguage}}), false},
        {"layout not well-formed",
         kittest::makeZip({{"MainWindow.xml", "<Window><Container></Window>"},
                           {"languages/zh-cn.xml", kLanguage}}),
         false},
        {"layout over 4 MiB",
         kittest::makeZip(
             {{"MainWindow.xml", "<Window>" + std::string(4u << 20, ' ') + "</Window>"},
              {"languages/zh-cn.xml", kLanguage}}),
         false},
        {"minimal package, text without value skipped",
         kittest::makeZip({{"MainWindow.xml", kLayout}, {"Languages/ZH-CN.xml", kLanguage}}), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        kit::LoadError error;
        std::unique_ptr<kit::Skin> skin = loadSkinPackage(c.bytes, &error);
        EXPECT_EQ(skin != nullptr, c.opens) << error.describe();
        if (!c.opens) {
            EXPECT_FALSE(error.message.empty());
        } else if (skin) {
            EXPECT_EQ(skin->textResources().resolve("res_a"), "A");
            EXPECT_EQ(skin->textResources().resolve("res_b"), "res_b");
        }
    }
}

}  // namespace
}  // namespace ui
