// The accelerator panel: rows from the document, links, codes.

#include "MainWindowTestSupport.h"

namespace mwtest {
namespace {

// Before any document arrives, all four booster rows stay hidden and the website and more links
// have no target, so each click toasts the network text and the desktop records nothing opened.
TEST_F(MainWindowTest, BeforeTheDocumentRowsAreHiddenAndLinksNotConfigured) {
    open();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(control("boosterRow" + std::to_string(i)).isVisible()) << i;
    }
    for (const char* link : {"website", "more"}) {
        // Clearing the toast before each click makes the check see only the text that this click
        // produced.
        window_->showToast({});
        clickNotify(link);
        EXPECT_EQ(toastText(), "网络异常，请稍后重试") << link;
    }
    EXPECT_TRUE(desktop_.opened.empty());
}

// Status 0 leaves the download running; a 503 and a 200 whose body lacks the expected fields both
// count as failed; a one-entry document hides the state line and shows the rows.
TEST_F(MainWindowTest, ThePanelSaysWhileTheDocumentLoadsAndWhenItFailed) {
    struct Case {
        const char* what;
        long status;  // 0: the download still runs
        std::string body;
        const char* said;  // the state line's text; null: hidden, the rows shown
    };
    const Case kCases[] = {
        {"loading", 0, "", "正在获取推荐加速器…"},
        {"failed", 503, "", "推荐加速器获取失败，请检查本地网络后重试。"},
        {"refused document", 200, "{\"items\": 3}", "推荐加速器获取失败，请检查本地网络后重试。"},
        {"loaded", 200, documentBody({{"UU", "code-a", ""}}), nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case opens a new window and drops the window and the host at its end, so no case
        // sees another case's document.
        open();
        if (c.status != 0) {
            deliverDocument(c.status, c.body);
        }
        window_->applyLanguage("zh-cn");  // a reload keeps what the panel says
        const kit::Control& status = control("boostersStatus");
        EXPECT_EQ(status.isVisible(), c.said != nullptr);
        if (c.said != nullptr) {
            EXPECT_EQ(shownText("boostersStatus"), c.said);
        }
        // "more" leads somewhere only with a document.
        EXPECT_EQ(control("moreRow").isVisible(), c.said == nullptr);
        // The first booster row follows the same rule as the more row: visible only once a
        // document was accepted.
        EXPECT_EQ(control("boosterRow0").isVisible(), c.said == nullptr);
        window_.reset();
        host_.reset();
    }
}

TEST_F(MainWindowTest, AFailedDocumentAskedForAgainSaysLoadingAgain) {
    open();
    deliverDocument(503, "");
    ASSERT_EQ(shownText("boostersStatus"), text("boostersUnavailable"));
    // Asking again puts the panel back into loading until the second delivery, which then hides
    // the state line.
    clickNotify("update");  // asks for the document again
    EXPECT_EQ(shownText("boostersStatus"), text("boostersLoading"));
    deliverDocument(200, documentBody({{"UU", "code-a", ""}}));
    EXPECT_FALSE(control("boostersStatus").isVisible());
    EXPECT_TRUE(control("moreRow").isVisible());
}

// Two entries fill rows 0 and 1 and leave rows 2 and 3 hidden, and the row texts are still in
// place after the language is applied again.
TEST_F(MainWindowTest, RowsFollowTheDocumentAndSurviveALanguageReload) {
    open();
    deliverDocument(200, documentBody({{"UU", "code-a", ""}, {"Qiyou", "code-b", ""}}));
    window_->applyLanguage("zh-cn");
    EXPECT_TRUE(control("boosterRow0").isVisible());
    EXPECT_TRUE(control("boosterRow1").isVisible());
    EXPECT_FALSE(control("boosterRow2").isVisible());
    EXPECT_FALSE(control("boosterRow3").isVisible());
    EXPECT_EQ(shownText("booster1"), "Qiyou");
    EXPECT_EQ(shownText("duration1"), "7d");
    EXPECT_EQ(shownText("code1"), "code-b");
}

// The document has two entries, so rows 2 and 3 have none; their copy and tutorial buttons must
// neither toast nor call the desktop.
TEST_F(MainWindowTest, ButtonsOfRowsWithoutAnEntryDoNothing) {
    open();
    deliverDocument(200, documentBody({{"UU", "a", "https://a.example/"},
                                       {"Qiyou", "b", "https://b.example/"}}));
    window_->showToast({});  // the start's "not found"
    for (const char* name : {"copy2", "copy3", "tutorial2", "tutorial3"}) {
        clickNotify(name);
        EXPECT_FALSE(toastShown()) << name;
    }
    EXPECT_EQ(desktop_.calls(), 0);
}

// The code reaches the clipboard with its leading and trailing spaces; a refused copy gives its
// own toast; an entry with an empty code gives the network text instead.
TEST_F(MainWindowTest, CopyPutsTheExactCodeOnTheClipboard) {
    open();
    deliverDocument(200, documentBody({{"UU", " code with spaces ", ""}, {"Qiyou", "", ""}}));

    clickNotify("copy0");
    ASSERT_EQ(desktop_.copied.size(), 1u);
    EXPECT_EQ(desktop_.copied[0], " code with spaces ");
    EXPECT_EQ(toastText(), "兑换码已复制");

    desktop_.copyResult = false;  // someone else holds the clipboard
    clickNotify("copy0");
    EXPECT_EQ(toastText(), "复制失败，请重试。");

    clickNotify("copy1");  // an entry without a code never reaches the clipboard
    EXPECT_EQ(toastText(), "网络异常，请稍后重试");
    // Two, because the refused second copy of code0 was still handed to the desktop; the empty
    // code of entry 1 added nothing.
    EXPECT_EQ(desktop_.copied.size(), 2u);
}

// openLink turns links away before the browser: an empty link gets the network text; a non-http
// scheme, a scheme without a host, or trailing whitespace gets the invalid-link text; an
// upper-case scheme passes.
TEST_F(MainWindowTest, OpenLinkChecksBeforeTheBrowser) {
    open();
    struct Case {
        std::string link;
        bool browserAccepts;
        bool opened;
        std::string toast;
    };
    const Case cases[] = {
        {"", true, false, "网络异常，请稍后重试"},
        {"file:///C:/test", true, false, "链接无效，请配置完整的 http 或 https 地址。"},
        {"http://", true, false, "链接无效，请配置完整的 http 或 https 地址。"},
        {"https://example.com/a ", true, false, "链接无效，请配置完整的 http 或 https 地址。"},
        {"https://example.com/\t", true, false, "链接无效，请配置完整的 http 或 https 地址。"},
        {"HTTPS://example.com/", true, true, ""},
        {"https://example.com/", false, true, "无法打开浏览器，请检查默认浏览器设置。"},
    };
    for (const Case& c : cases) {
        window_->showToast({});
        desktop_.opened.clear();
        desktop_.openResult = c.browserAccepts;
        const bool result = window_->openLink(c.link);
        // True only when the link passed the checks and the browser accepted it: the last case
        // reaches the browser, which refuses, so the result is false.
        EXPECT_EQ(result, c.opened && c.browserAccepts) << c.link;
        EXPECT_EQ(desktop_.opened.size(), c.opened ? 1u : 0u) << c.link;
        EXPECT_EQ(toastText(), c.toast) << c.link;
    }
}

// The tutorial, more and website buttons open their links in click order; the second row has an
// empty tutorial link and only toasts.
TEST_F(MainWindowTest, TutorialWebsiteAndMoreOpenTheirLinks) {
    open();
    deliverDocument(200, documentBody({{"UU", "a", "https://t.example/0"}, {"Qiyou", "b", ""}},
                                      "\"moreUrl\":\"https://more.example/\","
                                      "\"websiteUrl\":\"https://site.example/\""));
    clickNotify("tutorial0");
    clickNotify("more");
    clickNotify("website");
    EXPECT_EQ(desktop_.opened,
              (std::vector<std::string>{"https://t.example/0", "https://more.example/",
                                        "https://site.example/"}));
    clickNotify("tutorial1");
    EXPECT_EQ(toastText(), "网络异常，请稍后重试");

    control("more").setEnabled(false);
    // Once more is disabled, its click must not reach the desktop, so the count stays at the three
    // links opened above.
    clickNotify("more");
    EXPECT_EQ(desktop_.opened.size(), 3u) << "a disabled \"more\" opens nothing";
}

}  // namespace
}  // namespace mwtest
