#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkinZip.h"
#include "kit/XmlDocument.h"
#include "ui/EmbeddedSkin.h"
#include "ui/LanguageTable.h"

namespace ui {
namespace {

struct ShippedText {
    std::string id;  // as written in the document
    std::string value;
};

// The language document the package ships, in file order. Every character counts:
// full-width punctuation, the middle dot, "…", "✦" and the trailing space of
// updateFoundPrefix.
const std::vector<ShippedText> kShippedTexts = {
    {"res_boostersLoadFailed", "推荐加速器配置加载失败，请检查 boosters.json。"},
    {"res_linkNotConfigured", "网络异常，请稍后重试"},
    {"res_invalidLink", "链接无效，请配置完整的 http 或 https 地址。"},
    {"res_openLinkFailed", "无法打开浏览器，请检查默认浏览器设置。"},
    {"res_codeNotConfigured", "网络异常，请稍后重试"},
    {"res_codeCopied", "兑换码已复制"},
    {"res_copyFailed", "复制失败，请重试。"},
    {"res_settingsSaveFailed", "游戏路径配置保存失败，请检查配置目录权限。"},
    {"res_windowTitle", "苍澜之冠2 · 国际服汉化工具"},
    {"res_brand", "苍澜之冠2"},
    {"res_brandSubtitle", "国际服汉化工具"},
    {"res_title", "苍澜之冠 2"},
    {"res_subtitle", "国际服"},
    {"res_untranslated", "未汉化"},
    {"res_translated", "汉化成功"},
    {"res_restore", "恢复原文"},
    {"res_restoreSuccess", "已恢复原文"},
    {"res_pathValid", "游戏路径有效，可以开始汉化"},
    {"res_closeGameFirst", "请关闭游戏后，再执行操作。"},
    {"res_processCheckFailed", "无法检查游戏进程，请重试。"},
    {"res_archiveFailed", "汉化资源解压失败，请重新下载工具。"},
    {"res_fileOperationFailed", "文件操作失败，请检查目录权限、文件占用及磁盘空间。"},
    {"res_rollbackFailed",
     "文件操作及回滚失败，请保留游戏目录中的 .vesk2-translation 备份文件夹。"},
    {"res_operationBusy", "另一个窗口正在操作，请稍后再试。"},
    {"res_notice1", "·本工具仅解决苍澜之冠2国际服的汉化问题，请在汉化完成后启动游戏。"},
    {"res_notice2", "·本工具完全免费，请勿付费购买。如已付费，请立即申请退款。"},
    {"res_notice3", "·游戏加速请使用推荐加速器，兑换码可在右侧复制。"},
    {"res_website", "工具官网  {c #C5B4FF}{f 312}" VESK2_SITE_HOST "     {/f}{/c}"},
    {"res_gameEdition", "游戏版本"},
    {"res_gamePath", "游戏路径"},
    {"res_pathPlaceholder", "请选择正确的游戏路径"},
    {"res_browse", "手动选择"},
    {"res_detect", "自动获取"},
    {"res_translate", "一键汉化"},
    {"res_working", "处理中…"},
    {"res_version", "✦ 当前版本"},
    {"res_update", "检测更新"},
    {"res_boostersTitle", "推荐加速器"},
    {"res_boostersSubtitle", "复制口令兑换码，按教程领取时长"},
    {"res_copy", "复制"},
    {"res_tutorial", "教程"},
    {"res_more", "更多"},
    {"res_languageName", "简体中文"},
    {"res_close", "关闭"},
    {"res_minimize", "最小化"},
    {"res_closeAfterRun", "正在处理中，请等待操作完成后再关闭。"},
    {"res_notConnected", "该功能尚未接入"},
    {"res_steamNotFound", "未找到Steam版 VESK2，请手动选择包含VESK2.exe的目录"},
    {"res_quillaNotFound", "未找到QUILLA版 VESK2，请手动选择包含VESK2.exe的目录"},
    {"res_invalidGamePath", "所选目录中未找到 VESK2.exe，请重新选择。"},
    {"res_browseFailed", "无法打开或读取目录选择窗口，请重试"},
    {"res_steam", "Steam"},
    {"res_quilla", "QUILLA"},
    {"res_alreadyLatest", "当前已是最新版本"},
    {"res_updateTitle", "应用更新"},
    {"res_currentVersionLabel", "当前版本"},
    {"res_latestVersionLabel", "最新版本"},
    {"res_updateFoundPrefix", "发现新版本 "},
    {"res_updateLater", "稍后更新"},
    {"res_updateNow", "立即更新"},
    {"res_dialogConfirm", "我知道了"},
    {"res_serviceFailedTitle", "获取汉化资源失败"},
    {"res_serviceFailedDescription", "请检查本地网络后重试。"},
    {"res_configLoading", "正在获取配置…"},
    {"res_configLoadFailed", "当前已是最新版本"},
    {"res_boostersLoading", "正在获取推荐加速器…"},
    {"res_boostersUnavailable", "推荐加速器获取失败，请检查本地网络后重试。"},
    {"res_notEnoughSpace", "磁盘空间不足，汉化需要至少 {size} 可用空间，请清理后重试。"},
    {"res_accessDenied", "没有写入游戏目录的权限，请检查目录权限及只读属性后重试。"},
    {"res_fileInUse", "游戏文件正被其他程序占用，请关闭相关程序后重试。"},
    {"res_translatedKeptOthers",
     "汉化成功，原有的同名文件已移至游戏目录的 .vesk2-originals 文件夹，恢复原文时会放回。"},
    {"res_restoreKeptOthers", "已恢复原文，不属于本工具的同名文件已保留。"},
    {"res_recoveredBack", "上次操作未完成，游戏目录已恢复到操作前的状态。"},
    {"res_recoveredForward", "上次操作未完成，现已完成。"},
    {"res_recoveryKept",
     "上次操作未完成且无法自动恢复，请保留游戏目录中的 .vesk2-translation 备份文件夹。"},
};

class ShippedLanguageDocument : public ::testing::Test {
protected:
    void SetUp() override {
        package = test::SkinZip::open(embeddedSkinPackage());
        ASSERT_NE(package, nullptr) << "the embedded skin package does not open";
    }
    std::unique_ptr<test::SkinZip> package;
};

TEST_F(ShippedLanguageDocument, HoldsExactlyTheShippedTextsInOrder) {
    const std::optional<std::string> bytes = package->read("languages/zh-cn.xml");
    ASSERT_TRUE(bytes.has_value());
    kit::XmlDocument document;
    kit::LoadError error;
    ASSERT_TRUE(document.parse(*bytes, &error)) << error.describe();
    const kit::XmlElement& root = *document.root();
    ASSERT_EQ(root.name(), "root");
    EXPECT_EQ(root.text(), "");

    std::vector<ShippedText> found;
    for (const kit::XmlElement* child : root.children()) {
        ASSERT_EQ(child->name(), "Text");
        std::vector<std::string> names;
        for (const kit::XmlElement::Attribute& attribute : child->attributes()) {
            names.push_back(attribute.name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"id", "value"}));
        found.push_back(
            {std::string(child->attribute("id")), std::string(child->attribute("value"))});
    }
    ASSERT_EQ(found.size(), kShippedTexts.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("text #" + std::to_string(i + 1));
        EXPECT_EQ(found[i].id, kShippedTexts[i].id);
        EXPECT_EQ(found[i].value, kShippedTexts[i].value);
    }
}

TEST_F(ShippedLanguageDocument, LoadsIntoTheTableUnderIdsWithoutPrefix) {
    LanguageTable table;
    ASSERT_TRUE(table.load(package->reader(), "zh-cn"));
    EXPECT_EQ(table.code(), "zh-cn");
    ASSERT_EQ(table.texts().size(), kShippedTexts.size());
    for (const ShippedText& shipped : kShippedTexts) {
        SCOPED_TRACE(shipped.id);
        ASSERT_TRUE(shipped.id.starts_with("res_"));
        EXPECT_EQ(table.text(shipped.id.substr(4)), shipped.value);
    }
    EXPECT_EQ(table.text("res_brand"), "res_brand");  // stored without the prefix
}

TEST_F(ShippedLanguageDocument, OtherCodesFallBackToTheShippedChinese) {
    for (const char* code : {"zh-TW", "en", "zh-CN", "de"}) {
        SCOPED_TRACE(code);
        LanguageTable table;
        ASSERT_TRUE(table.load(package->reader(), code));
        EXPECT_EQ(table.code(), "zh-cn");
        EXPECT_EQ(table.text("windowTitle"), "苍澜之冠2 · 国际服汉化工具");
    }
}

}  // namespace
}  // namespace ui
