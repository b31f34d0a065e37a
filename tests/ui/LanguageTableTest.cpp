#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/Utf8Cases.h"
#include "ui/LanguageTable.h"

namespace ui {
namespace {

// A package of in-memory files, keyed by package path.
using Files = std::map<std::string, std::string, std::less<>>;

PackageFileReader readerOf(const Files& files) {
    return [&files](std::string_view path) -> std::optional<std::string> {
        const auto found = files.find(path);
        if (found == files.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

std::string formA(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n" + body + "</root>\n";
}

std::string formB(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language>\n" + body + "</Language>\n";
}

struct DocumentCase {
    const char* name;
    std::string document;
    bool loads;
    TextMap texts;  // the whole map after loading into an empty one
};

// One document in "languages/xx.xml" loaded into an empty map.
TEST(LoadLanguageFile, ReadsEachDocumentAsDescribed) {
    const std::string oversized =
        formA("<Text id=\"a\" value=\"" + std::string(4 * 1024 * 1024, 'x') + "\"/>");
    const DocumentCase cases[] = {
        {"form A strips the prefix",
         formA("<Text id=\"res_brand\" value=\"B\"/><Text id=\"plain\" value=\"P\"/>"),
         true,
         {{"brand", "B"}, {"plain", "P"}}},
        {"form A keeps a prefix of other case",
         formA("<Text id=\"Res_brand\" value=\"1\"/><Text id=\"RES_x\" value=\"2\"/>"),
         true,
         {{"Res_brand", "1"}, {"RES_x", "2"}}},
        {"form A skips the bare prefix and a missing id",
         formA("<Text id=\"res_\" value=\"1\"/><Text value=\"2\"/><Text id=\"\" value=\"3\"/>"
               "<Text id=\"k\" value=\"4\"/>"),
         true,
         {{"k", "4"}}},
        {"missing value is an empty text", formA("<Text id=\"res_k\"/>"), true, {{"k", ""}}},
        {"later duplicate wins",
         formA("<Text id=\"res_k\" value=\"first\"/><Text id=\"k\" value=\"second\"/>"
               "<Text id=\"res_k\" value=\"third\"/>"),
         true,
         {{"k", "third"}}},
        {"attribute names in any case",
         formA("<Text ID=\"res_k\" Value=\"v\"/><Text iD=\"m\" VALUE=\"w\"/>"),
         true,
         {{"k", "v"}, {"m", "w"}}},
        {"element names are exact; nested and foreign elements are ignored",
         formA("<text id=\"a\" value=\"1\"/><String id=\"b\" value=\"2\"/>"
               "<Group><Text id=\"c\" value=\"3\"/></Group><Text id=\"d\" value=\"4\">"
               "<Text id=\"e\" value=\"5\"/></Text>"),
         true,
         {{"d", "4"}}},
        {"form B keeps ids as written",
         formB("<String id=\"res_brand\" value=\"B\"/><String id=\"x\" value=\"X\"/>"
               "<Text id=\"t\" value=\"T\"/><String id=\"res_\" value=\"R\"/>"),
         true,
         {{"res_", "R"}, {"res_brand", "B"}, {"x", "X"}}},
        {"values keep spaces, markup and escapes",
         formA("<Text id=\"w\" value=\"a  {c #C5B4FF}b     {/c} &amp;&lt;&quot;\"/>"),
         true,
         {{"w", "a  {c #C5B4FF}b     {/c} &<\""}}},
        {"a byte-order mark is skipped",
         "\xEF\xBB\xBF" + formA("<Text id=\"k\" value=\"v\"/>"),
         true,
         {{"k", "v"}}},
        {"no text elements still loads", formA(""), true, {}},
        {"root of other case", "<Root><Text id=\"k\" value=\"v\"/></Root>", false, {}},
        {"language of other case",
         "<language><String id=\"k\" value=\"v\"/></language>",
         false,
         {}},
        {"unknown root", "<Strings><Text id=\"k\" value=\"v\"/></Strings>", false, {}},
        {"empty document", "", false, {}},
        {"whitespace only", "  \n", false, {}},
        {"not well-formed", "<root><Text id=\"k\" value=\"v\"></root>", false, {}},
        {"truncated", formA("<Text id=\"k\" value=\"v\"/>").substr(0, 60), false, {}},
        {"two roots", "<root/><root/>", false, {}},
        {"text after the root", formA("") + "text", false, {}},
        {"text before the root", "text" + formA(""), false, {}},
        {"a control character XML forbids",
         formA("<Text id=\"k\" value=\"a\x1F"
               "b\"/>"),
         false,
         {}},
        {"form B without strings", "<Language/>", true, {}},
        {"embedded NUL",
         std::string("<root><Text id=\"k\" value=\"v\"/>") + '\0' + "</root>",
         false,
         {}},
        {"larger than 4 MiB", oversized, false, {}},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Files files{{"languages/xx.xml", c.document}};
        TextMap texts;
        EXPECT_EQ(loadLanguageFile(readerOf(files), "xx", texts), c.loads);
        EXPECT_EQ(texts, c.texts);
    }
}

// The shared table of UTF-8 byte strings, each as a text of a document: a document that
// is not valid UTF-8 is refused whole, and a valid one keeps its bytes as they are. U+0000
// is valid UTF-8, but not a character an XML document may hold.
TEST(LoadLanguageFile, TextsFollowTheStrictUtf8Verdict) {
    for (const testsupport::Utf8Case& c : testsupport::kUtf8Cases) {
        SCOPED_TRACE(c.name);
        const std::string value(c.bytes);
        const Files files{{"languages/xx.xml", formA("<Text id=\"k\" value=\"" + value + "\"/>")},
                          {"languages/id.xml", formA("<Text id=\"" + value + "\" value=\"v\"/>")}};
        const bool loads = c.valid && !c.hasNul;
        TextMap texts;
        EXPECT_EQ(loadLanguageFile(readerOf(files), "xx", texts), loads);
        EXPECT_EQ(texts, (loads ? TextMap{{"k", value}} : TextMap()));
        TextMap ids;
        EXPECT_EQ(loadLanguageFile(readerOf(files), "id", ids), loads);
        EXPECT_EQ(ids, (loads ? TextMap{{value, "v"}} : TextMap()));
    }
}

TEST(LoadLanguageFile, MergesIntoTheMapAndLeavesItAloneOnFailure) {
    const Files files{{"languages/good.xml", formA("<Text id=\"res_a\" value=\"new\"/>"
                                                   "<Text id=\"res_c\" value=\"C\"/>")},
                      {"languages/bad.xml", formA("<Text id=\"res_a\" value=\"x\"/>") + "<"}};
    TextMap texts{{"a", "old"}, {"b", "B"}};
    ASSERT_TRUE(loadLanguageFile(readerOf(files), "good", texts));
    EXPECT_EQ(texts, (TextMap{{"a", "new"}, {"b", "B"}, {"c", "C"}}));

    const TextMap before = texts;
    EXPECT_FALSE(loadLanguageFile(readerOf(files), "bad", texts));
    EXPECT_FALSE(loadLanguageFile(readerOf(files), "missing", texts));
    EXPECT_EQ(texts, before);
}

TEST(LoadLanguageFile, RefusesCodesThatAreNotPlainCodes) {
    // Each of these would name some file if it were pasted into the path.
    const Files files{{"languages/../MainWindow.xml", formA("<Text id=\"k\" value=\"v\"/>")},
                      {"languages/a/b.xml", formA("<Text id=\"k\" value=\"v\"/>")},
                      {"languages/.xml", formA("<Text id=\"k\" value=\"v\"/>")},
                      {"languages/zh cn.xml", formA("<Text id=\"k\" value=\"v\"/>")}};
    for (const char* code : {"../MainWindow", "a/b", "a\\b", "", "zh cn"}) {
        SCOPED_TRACE(code);
        TextMap texts;
        EXPECT_FALSE(loadLanguageFile(readerOf(files), code, texts));
        EXPECT_TRUE(texts.empty());
    }
    TextMap texts;
    EXPECT_FALSE(loadLanguageFile(PackageFileReader{}, "zh-cn", texts));
}

class LanguageTableTest : public ::testing::Test {
protected:
    Files files{
        {"languages/zh-cn.xml", formA("<Text id=\"res_brand\" value=\"苍澜之冠2\"/><Text "
                                      "id=\"res_close\" value=\"关闭\"/>")},
        {"languages/en.xml", formA("<Text id=\"res_close\" value=\"Close\"/>")},
        {"languages/zh-TW.xml", formB("<String id=\"brand\" value=\"蒼瀾之冠2\"/>")},
        {"languages/zh-CN.xml", formA("<Text id=\"res_brand\" value=\"other\"/>")},
        {"languages/fr.xml", formA("<Text id=\"res_brand\" value=\"fr\"/>")},
    };
    LanguageTable table;
};

TEST_F(LanguageTableTest, StartsEmptyAndAnswersTheIdItself) {
    EXPECT_EQ(table.code(), "zh-cn");
    EXPECT_TRUE(table.texts().empty());
    EXPECT_EQ(table.text("brand"), "brand");
    EXPECT_EQ(table.text(""), "");
}

TEST_F(LanguageTableTest, OverlaysOnlyEnglishAndTraditionalChinese) {
    struct Case {
        const char* code;
        const char* effective;
        const char* brand;
        const char* close;
    };
    const Case cases[] = {
        {"zh-cn", "zh-cn", "苍澜之冠2", "关闭"},
        {"en", "en", "苍澜之冠2", "Close"},
        {"zh-TW", "zh-TW", "蒼瀾之冠2", "关闭"},
        {"zh-CN", "zh-cn", "苍澜之冠2", "关闭"},  // codes are case-sensitive
        {"EN", "zh-cn", "苍澜之冠2", "关闭"},
        {"fr", "zh-cn", "苍澜之冠2", "关闭"},
        {"", "zh-cn", "苍澜之冠2", "关闭"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LanguageTable fresh;
        ASSERT_TRUE(fresh.load(readerOf(files), c.code));
        EXPECT_EQ(fresh.code(), c.effective);
        EXPECT_EQ(fresh.text("brand"), c.brand);
        EXPECT_EQ(fresh.text("close"), c.close);
        EXPECT_EQ(fresh.text("missing"), "missing");
        EXPECT_EQ(fresh.texts().size(), 2u);
    }
}

TEST_F(LanguageTableTest, OverlayThatFailsFallsBackToChinese) {
    files.erase("languages/zh-TW.xml");
    ASSERT_TRUE(table.load(readerOf(files), "zh-TW"));
    EXPECT_EQ(table.code(), "zh-cn");
    EXPECT_EQ(table.text("brand"), "苍澜之冠2");

    files["languages/en.xml"] = "<root>";
    ASSERT_TRUE(table.load(readerOf(files), "en"));
    EXPECT_EQ(table.code(), "zh-cn");
    EXPECT_EQ(table.text("close"), "关闭");
}

TEST_F(LanguageTableTest, FailedLoadKeepsWhatTheTableHad) {
    ASSERT_TRUE(table.load(readerOf(files), "en"));
    const TextMap before = table.texts();

    for (const char* broken : {"", "<Lang/>", "<root><Text id='a' value='b'/>"}) {
        SCOPED_TRACE(broken);
        files["languages/zh-cn.xml"] = broken;
        EXPECT_FALSE(table.load(readerOf(files), "zh-cn"));
        EXPECT_EQ(table.code(), "en");
        EXPECT_EQ(table.texts(), before);
    }
    files.erase("languages/zh-cn.xml");
    EXPECT_FALSE(table.load(readerOf(files), "en"));
    EXPECT_EQ(table.text("close"), "Close");

    LanguageTable never;
    EXPECT_FALSE(never.load(readerOf(files), "zh-cn"));
    EXPECT_TRUE(never.texts().empty());
    EXPECT_EQ(never.text("close"), "close");
}

TEST_F(LanguageTableTest, ReloadReplacesTheTextsWhole) {
    ASSERT_TRUE(table.load(readerOf(files), "en"));
    files["languages/zh-cn.xml"] = formA("<Text id=\"res_title\" value=\"T\"/>");
    ASSERT_TRUE(table.load(readerOf(files), "zh-cn"));
    EXPECT_EQ(table.code(), "zh-cn");
    EXPECT_EQ(table.texts(), (TextMap{{"title", "T"}}));
    EXPECT_EQ(table.text("brand"), "brand");
}

}  // namespace
}  // namespace ui
