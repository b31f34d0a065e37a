/*
 * Checks the main window's layout document, read from the embedded skin package, against fixed
 * expectations: the window's own attributes, its fonts, styles and tag defaults, the full control
 * tree, unique control names, and the values some controls end up with. The `MainWindowLayout`
 * fixture parses the document once per test and keeps a flat list of every element below the
 * window, plus the `Style` and `Default` entries parsed into attribute lists by name. `kCatalogue`
 * spells out the control tree as one row per element, in depth-first document order, and one test
 * walks the tree and compares it row by row. `effective` layers defaults, the element's attributes
 * and any expanded style so tests can check the last value of each attribute.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SkinZip.h"
#include "kit/XmlDocument.h"
#include "ui/EmbeddedSkin.h"

namespace ui {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One row of the flattened control tree; tree shape comes only from `depth`, so a row's parent is
// the nearest earlier row whose depth is one less.
struct ControlLine {
    int depth;  // 0 for the root container
    std::string tag;
    std::string name;       // empty for unnamed controls
    Attributes attributes;  // every attribute but `name`, in document order
};

// The whole control tree of the main window in document order.
// clang-format off
const std::vector<ControlLine> kCatalogue = {
    {0, "Container", "root", {{"bkcolor", "#FF1D193D"}, {"bkimage", "file='assets/background.png'"}}},
    {1, "VerticalLayout", "appContent", {}},
    {2, "HorizontalLayout", "titleBar", {{"height", "49"}, {"inset", "25,13,25,0"}, {"childvalign", "vcenter"}}},
    {3, "Control", "logo", {{"mouse", "false"}, {"bkimage", "file='assets/logo.svg'"}, {"width", "36"}, {"height", "36"}, {"padding", "0,0,12,0"}}},
    {3, "VerticalLayout", "brandGroup", {}},
    {4, "Label", "brand", {{"userdata", "brand"}, {"resourcetext", "true"}, {"text", "res_brand"}, {"font", "1"}, {"textcolor", "#FFF7F4FF"}, {"height", "18"}}},
    {4, "Label", "brandSubtitle", {{"userdata", "brandSubtitle"}, {"resourcetext", "true"}, {"text", "res_brandSubtitle"}, {"font", "1"}, {"textcolor", "#FFF7F4FF"}, {"height", "18"}}},
    {3, "SmoothButton", "minbtn", {{"style", ""}, {"normalimage", "file='assets/minimize.svg'"}, {"hotimage", "file='assets/minimize-hover.svg'"}, {"width", "20"}, {"height", "20"}, {"padding", "0,0,20,0"}}},
    {3, "SmoothButton", "closebtn", {{"style", ""}, {"normalimage", "file='assets/close.svg'"}, {"hotimage", "file='assets/close-hover.svg'"}, {"width", "20"}, {"height", "20"}}},
    {2, "HorizontalLayout", "mainContent", {{"padding", "33,16,33,0"}, {"childpadding", "32"}}},
    {3, "VerticalLayout", "translationPanel", {{"width", "520"}, {"childpadding", "16"}}},
    {4, "VerticalLayout", "hero", {{"height", "118"}}},
    {5, "Label", "heroTitle", {{"userdata", "title"}, {"resourcetext", "true"}, {"text", "res_title"}, {"font", "4"}, {"align", "center"}, {"textcolor", "#FFEEE7FF"}, {"height", "56"}}},
    {5, "HorizontalLayout", "subtitleRow", {{"height", "28"}, {"padding", "37,4,37,0"}, {"childvalign", "vcenter"}}},
    {6, "Control", "leftRule", {{"bkcolor", "#FF41376E"}, {"mouse", "false"}, {"height", "1"}, {"padding", "0,0,16,0"}}},
    {6, "Control", "leftDiamond", {{"mouse", "false"}, {"bkimage", "file='assets/diamond.png'"}, {"width", "16"}, {"height", "20"}}},
    {6, "Label", "subtitle", {{"userdata", "subtitle"}, {"resourcetext", "true"}, {"text", "res_subtitle"}, {"font", "3"}, {"align", "center"}, {"textcolor", "#FFC5B4FF"}, {"width", "92"}, {"height", "28"}}},
    {6, "Control", "rightDiamond", {{"mouse", "false"}, {"bkimage", "file='assets/diamond.png'"}, {"width", "16"}, {"height", "20"}}},
    {6, "Control", "rightRule", {{"bkcolor", "#FF41376E"}, {"mouse", "false"}, {"height", "1"}, {"padding", "16,0,0,0"}}},
    {5, "HorizontalLayout", "statusRow", {{"height", "24"}, {"padding", "0,6,0,0"}, {"childalign", "center"}}},
    {6, "Control", "statusIcon", {{"mouse", "false"}, {"bkimage", "file='assets/status.svg' size='16,16' align='center|vcenter'"}, {"width", "28"}, {"height", "24"}, {"bkcolor", "#FF6D3458"}}},
    {6, "Label", "translationStatus", {{"userdata", "untranslated"}, {"resourcetext", "true"}, {"text", "res_untranslated"}, {"align", "center"}, {"textcolor", "#FFFF91AE"}, {"height", "24"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,8,0"}, {"bkcolor", "#FF432846"}, {"bordercolor", "#FF6D3458"}, {"bordersize", "1"}}},
    {4, "VerticalLayout", "noticeBg", {{"height", "134"}, {"inset", "16,16,16,12"}, {"bkcolor", "#CC2C264F"}, {"bordercolor", "#FF41376E"}, {"bordersize", "1"}, {"borderround", "24,24"}}},
    {5, "Label", "notice1", {{"userdata", "notice1"}, {"resourcetext", "true"}, {"text", "res_notice1"}, {"height", "20"}}},
    {5, "Label", "notice2", {{"userdata", "notice2"}, {"resourcetext", "true"}, {"text", "res_notice2"}, {"height", "20"}}},
    {5, "Label", "notice3", {{"userdata", "notice3"}, {"resourcetext", "true"}, {"text", "res_notice3"}, {"height", "20"}}},
    {5, "SmoothButton", "website", {{"userdata", "website"}, {"resourcetext", "true"}, {"text", "res_website"}, {"showhtml", "true"}, {"style", "secondary"}, {"textcolor", "#FFF7F4FF"}, {"height", "32"}, {"padding", "0,14,0,0"}, {"foreimage", "file='assets/share.svg' size='12,12' align='right|top' padding='0,10,172,0'"}, {"textpadding", "24,0,24,0"}}},
    {4, "VerticalLayout", "operationBg", {{"height", "250"}, {"inset", "16,16,16,8"}, {"bkcolor", "#CC2C264F"}, {"borderround", "24,24"}}},
    {5, "HorizontalLayout", "editionBg", {{"height", "32"}, {"inset", "2,2,2,2"}, {"bkcolor", "#FF242047"}, {"bordercolor", "#FF41376E"}, {"bordersize", "2"}, {"borderround", "12,12"}}},
    {6, "SmoothButton", "steam", {{"style", "primary"}, {"font", "1"}, {"resourcetext", "true"}, {"text", "res_steam"}, {"bordersize", "0"}, {"height", "28"}}},
    {6, "SmoothButton", "quilla", {{"style", "outline"}, {"font", "1"}, {"resourcetext", "true"}, {"text", "res_quilla"}, {"bordersize", "0"}, {"height", "28"}}},
    {5, "Label", "pathLabel", {{"userdata", "gamePath"}, {"resourcetext", "true"}, {"text", "res_gamePath"}, {"font", "1"}, {"textcolor", "#FFF7F4FF"}, {"height", "20"}, {"padding", "0,16,0,0"}}},
    {5, "HorizontalLayout", "pathBg", {{"height", "40"}, {"padding", "0,8,0,0"}, {"inset", "4,4,4,4"}, {"childpadding", "8"}, {"bkcolor", "#FF242047"}, {"borderround", "12,12"}}},
    {6, "FadeButton", "gamePath", {{"userdata", "pathPlaceholder"}, {"resourcetext", "true"}, {"text", "res_pathPlaceholder"}, {"align", "left"}, {"cursor", "hand"}, {"textcolor", "#FFB7AECF"}, {"pathellipsis", "true"}, {"textpadding", "8,0,4,0"}, {"borderround", "8,8"}, {"height", "32"}}},
    {6, "SmoothButton", "browse", {{"userdata", "browse"}, {"resourcetext", "true"}, {"text", "res_browse"}, {"style", "outline"}, {"height", "30"}, {"autocalcwidth", "true"}, {"textpadding", "16,0,16,0"}}},
    {6, "SmoothButton", "detect", {{"userdata", "detect"}, {"resourcetext", "true"}, {"text", "res_detect"}, {"style", "secondary"}, {"height", "28"}, {"autocalcwidth", "true"}, {"textpadding", "16,0,16,0"}}},
    {5, "HorizontalLayout", "pathFeedback", {{"visible", "false"}, {"height", "20"}, {"padding", "0,8,0,0"}, {"childpadding", "4"}}},
    {6, "Control", "", {{"mouse", "false"}, {"width", "16"}, {"height", "16"}, {"padding", "0,2"}, {"bkimage", "file='assets/path-success.svg'"}}},
    {6, "Label", "pathValid", {{"userdata", "pathValid"}, {"resourcetext", "true"}, {"text", "res_pathValid"}, {"textcolor", "#FFC5B4FF"}, {"height", "20"}}},
    {5, "Control", "operationSpacer", {{"mouse", "false"}}},
    {5, "SmoothButton", "translate", {{"userdata", "translate"}, {"resourcetext", "true"}, {"text", "res_translate"}, {"style", "primary"}, {"font", "1"}, {"borderround", "48,48"}, {"height", "40"}}},
    {5, "HorizontalLayout", "versionRow", {{"height", "28"}, {"padding", "0,4,0,0"}, {"inset", "8,0,4,0"}, {"childvalign", "vcenter"}}},
    {6, "Label", "version", {{"userdata", "version"}, {"resourcetext", "true"}, {"text", "res_version"}, {"height", "20"}}},
    {6, "SmoothButton", "updateDot", {{"width", "8"}, {"height", "8"}, {"padding", "0,0,4,0"}, {"borderround", "8,8"}, {"bkcolor", "#99FF3030"}, {"mouse", "false"}, {"visible", "false"}}},
    {6, "HoverLinkButton", "update", {{"userdata", "update"}, {"resourcetext", "true"}, {"text", "res_update"}, {"cursor", "hand"}, {"textcolor", "#FFF7F4FF"}, {"textpadding", "4,-1,24,0"}, {"align", "right"}, {"height", "28"}, {"autocalcwidth", "true"}, {"foreimage", "file='assets/refresh.svg' size='16,16' align='right|top' padding='0,6,4,0'"}}},
    {3, "VerticalLayout", "boostersBg", {{"height", "534"}, {"inset", "20,18,20,12"}, {"bkcolor", "#CC2C264F"}, {"borderround", "24,24"}}},
    {4, "Label", "boostersTitle", {{"userdata", "boostersTitle"}, {"resourcetext", "true"}, {"text", "res_boostersTitle"}, {"font", "2"}, {"textcolor", "#FFEEE7FF"}, {"height", "28"}}},
    {4, "Label", "boostersSubtitle", {{"userdata", "boostersSubtitle"}, {"resourcetext", "true"}, {"text", "res_boostersSubtitle"}, {"height", "20"}, {"padding", "0,4,0,0"}}},
    {4, "VerticalLayout", "boosterList", {{"padding", "0,14,0,0"}, {"childpadding", "4"}}},
    {5, "Label", "boostersStatus", {{"visible", "false"}, {"align", "center"}, {"wordbreak", "true"}, {"textcolor", "#FFB7AECF"}, {"height", "92"}}},
    {5, "VerticalLayout", "boosterRow0", {{"height", "92"}, {"inset", "0,12,0,0"}, {"bordercolor", "#FF302A58"}, {"bottombordersize", "1"}}},
    {6, "HorizontalLayout", "", {{"height", "20"}, {"childpadding", "6"}}},
    {7, "Label", "booster0", {{"font", "1"}, {"textcolor", "#FFF7F4FF"}, {"height", "20"}, {"textpadding", "22,0,0,0"}, {"endellipsis", "true"}, {"bkimage", "file='assets/diamond.png' size='16,20' align='left|vcenter'"}}},
    {7, "Label", "duration0", {{"align", "right"}, {"height", "20"}, {"autocalcwidth", "true"}}},
    {6, "HorizontalLayout", "", {{"height", "32"}, {"padding", "0,12,0,0"}, {"childvalign", "vcenter"}}},
    {7, "CodeLabel", "code0", {{"font", "0"}, {"textcolor", "#FFB7AECF"}, {"textpadding", "12,0,12,0"}, {"endellipsis", "true"}, {"bkcolor", "#FF1D193D"}, {"bordercolor", "#FF41376E"}, {"bordersize", "1"}, {"borderstyle", "1"}, {"borderround", "8,8"}, {"height", "32"}, {"padding", "0,0,16,0"}}},
    {7, "SmoothButton", "copy0", {{"userdata", "copy"}, {"resourcetext", "true"}, {"text", "res_copy"}, {"style", "secondary"}, {"height", "20"}, {"minwidth", "54"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,10,0"}, {"padding", "0,0,8,0"}}},
    {7, "SmoothButton", "tutorial0", {{"userdata", "tutorial"}, {"resourcetext", "true"}, {"text", "res_tutorial"}, {"style", "outline"}, {"height", "22"}, {"minwidth", "54"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,10,0"}}},
    {5, "VerticalLayout", "boosterRow1", {{"height", "92"}, {"inset", "0,12,0,0"}, {"bordercolor", "#FF302A58"}, {"bottombordersize", "1"}}},
    {6, "HorizontalLayout", "", {{"height", "20"}, {"childpadding", "6"}}},
    {7, "Label", "booster1", {{"font", "1"}, {"textcolor", "#FFF7F4FF"}, {"height", "20"}, {"textpadding", "22,0,0,0"}, {"endellipsis", "true"}, {"bkimage", "file='assets/diamond.png' size='16,20' align='left|vcenter'"}}},
    {7, "Label", "duration1", {{"align", "right"}, {"height", "20"}, {"autocalcwidth", "true"}}},
    {6, "HorizontalLayout", "", {{"height", "32"}, {"padding", "0,12,0,0"}, {"childvalign", "vcenter"}}},
    {7, "CodeLabel", "code1", {{"font", "0"}, {"textcolor", "#FFB7AECF"}, {"textpadding", "12,0,12,0"}, {"endellipsis", "true"}, {"bkcolor", "#FF1D193D"}, {"bordercolor", "#FF41376E"}, {"bordersize", "1"}, {"borderstyle", "1"}, {"borderround", "8,8"}, {"height", "32"}, {"padding", "0,0,16,0"}}},
    {7, "SmoothButton", "copy1", {{"userdata", "copy"}, {"resourcetext", "true"}, {"text", "res_copy"}, {"style", "secondary"}, {"height", "20"}, {"minwidth", "54"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,10,0"}, {"padding", "0,0,8,0"}}},
    {7, "SmoothButton", "tutorial1", {{"userdata", "tutorial"}, {"resourcetext", "true"}, {"text", "res_tutorial"}, {"style", "outline"}, {"height", "22"}, {"minwidth", "54"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,10,0"}}},
    {5, "VerticalLayout", "boosterRow2", {{"height", "92"}, {"inset", "0,12,0,0"}, {"bordercolor", "#FF302A58"}, {"bottombordersize", "1"}}},
    {6, "HorizontalLayout", "", {{"height", "20"}, {"childpadding", "6"}}},
    {7, "Label", "booster2", {{"font", "1"}, {"textcolor", "#FFF7F4FF"}, {"height", "20"}, {"textpadding", "22,0,0,0"}, {"endellipsis", "true"}, {"bkimage", "file='assets/diamond.png' size='16,20' align='left|vcenter'"}}},
    {7, "Label", "duration2", {{"align", "right"}, {"height", "20"}, {"autocalcwidth", "true"}}},
    {6, "HorizontalLayout", "", {{"height", "32"}, {"padding", "0,12,0,0"}, {"childvalign", "vcenter"}}},
    {7, "CodeLabel", "code2", {{"font", "0"}, {"textcolor", "#FFB7AECF"}, {"textpadding", "12,0,12,0"}, {"endellipsis", "true"}, {"bkcolor", "#FF1D193D"}, {"bordercolor", "#FF41376E"}, {"bordersize", "1"}, {"borderstyle", "1"}, {"borderround", "8,8"}, {"height", "32"}, {"padding", "0,0,16,0"}}},
    {7, "SmoothButton", "copy2", {{"userdata", "copy"}, {"resourcetext", "true"}, {"text", "res_copy"}, {"style", "secondary"}, {"height", "20"}, {"minwidth", "54"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,10,0"}, {"padding", "0,0,8,0"}}},
    {7, "SmoothButton", "tutorial2", {{"userdata", "tutorial"}, {"resourcetext", "true"}, {"text", "res_tutorial"}, {"style", "outline"}, {"height", "22"}, {"minwidth", "54"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,10,0"}}},
    {5, "VerticalLayout", "boosterRow3", {{"height", "92"}, {"inset", "0,12,0,0"}, {"bordercolor", "#FF302A58"}, {"bottombordersize", "1"}}},
    {6, "HorizontalLayout", "", {{"height", "20"}, {"childpadding", "6"}}},
    {7, "Label", "booster3", {{"font", "1"}, {"textcolor", "#FFF7F4FF"}, {"height", "20"}, {"textpadding", "22,0,0,0"}, {"endellipsis", "true"}, {"bkimage", "file='assets/diamond.png' size='16,20' align='left|vcenter'"}}},
    {7, "Label", "duration3", {{"align", "right"}, {"height", "20"}, {"autocalcwidth", "true"}}},
    {6, "HorizontalLayout", "", {{"height", "32"}, {"padding", "0,12,0,0"}, {"childvalign", "vcenter"}}},
    {7, "CodeLabel", "code3", {{"font", "0"}, {"textcolor", "#FFB7AECF"}, {"textpadding", "12,0,12,0"}, {"endellipsis", "true"}, {"bkcolor", "#FF1D193D"}, {"bordercolor", "#FF41376E"}, {"bordersize", "1"}, {"borderstyle", "1"}, {"borderround", "8,8"}, {"height", "32"}, {"padding", "0,0,16,0"}}},
    {7, "SmoothButton", "copy3", {{"userdata", "copy"}, {"resourcetext", "true"}, {"text", "res_copy"}, {"style", "secondary"}, {"height", "20"}, {"minwidth", "54"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,10,0"}, {"padding", "0,0,8,0"}}},
    {7, "SmoothButton", "tutorial3", {{"userdata", "tutorial"}, {"resourcetext", "true"}, {"text", "res_tutorial"}, {"style", "outline"}, {"height", "22"}, {"minwidth", "54"}, {"autocalcwidth", "true"}, {"textpadding", "10,0,10,0"}}},
    {4, "HorizontalLayout", "moreRow", {{"height", "36"}, {"padding", "0,8,0,0"}, {"childalign", "center"}}},
    {5, "HoverLinkButton", "more", {{"userdata", "more"}, {"resourcetext", "true"}, {"text", "res_more"}, {"cursor", "hand"}, {"textcolor", "#FFC5B4FF"}, {"textpadding", "4,0,24,0"}, {"height", "36"}, {"autocalcwidth", "true"}, {"foreimage", "file='assets/arrow.svg' size='16,16' align='right|top' padding='0,10,4,0'"}}},
    {1, "DialogBackdrop", "serviceModal", {{"visible", "false"}, {"bkcolor", "#701D193D"}}},
    {2, "Control", "", {}},
    {2, "HorizontalLayout", "dialogRow", {{"height", "308"}, {"childalign", "center"}}},
    {3, "DialogPanel", "dialogPanel", {{"width", "440"}, {"inset", "33,33,33,25"}}},
    {4, "HorizontalLayout", "", {{"height", "24"}}},
    {5, "Control", "dialogIcon", {{"width", "24"}, {"height", "24"}, {"padding", "0,0,8,0"}, {"mouse", "false"}, {"bkimage", "file='assets/update-dialog.svg'"}}},
    {5, "Label", "dialogTitle", {{"font", "3"}, {"height", "24"}, {"textcolor", "#FFF7F4FF"}}},
    {4, "HorizontalLayout", "updateDetails", {{"height", "88"}, {"padding", "0,24,0,0"}, {"childpadding", "12"}, {"childvalign", "vcenter"}}},
    {5, "VerticalLayout", "", {{"height", "88"}, {"inset", "16,16,16,12"}, {"bkcolor", "#CC2C264F"}, {"borderround", "24,24"}}},
    {6, "Label", "", {{"userdata", "currentVersionLabel"}, {"resourcetext", "true"}, {"text", "res_currentVersionLabel"}, {"height", "20"}}},
    {6, "Label", "currentVersion", {{"font", "5"}, {"height", "32"}, {"padding", "0,8,0,0"}}},
    {5, "Control", "", {{"width", "24"}, {"height", "24"}, {"mouse", "false"}, {"bkimage", "file='assets/version-arrow.svg'"}}},
    {5, "VerticalLayout", "", {{"height", "88"}, {"inset", "16,16,16,12"}, {"bkcolor", "#FF41376E"}, {"borderround", "24,24"}}},
    {6, "Label", "", {{"userdata", "latestVersionLabel"}, {"resourcetext", "true"}, {"text", "res_latestVersionLabel"}, {"height", "20"}}},
    {6, "Label", "latestVersion", {{"font", "5"}, {"height", "32"}, {"padding", "0,8,0,0"}, {"textcolor", "#FFEEE7FF"}}},
    {4, "Label", "dialogDescription", {{"height", "28"}, {"padding", "0,16,0,0"}, {"valign", "top"}}},
    {4, "HorizontalLayout", "updateActions", {{"height", "40"}, {"padding", "0,16,0,0"}, {"childpadding", "16"}}},
    {5, "SmoothButton", "dialogLater", {{"userdata", "updateLater"}, {"resourcetext", "true"}, {"text", "res_updateLater"}, {"font", "1"}, {"style", "primary"}, {"borderround", "48,48"}, {"bkcolor", "#14FFFFFF"}, {"hotbkcolor", "#FF514180"}, {"pushedbkcolor", "#FF41376E"}, {"textcolor", "#FFC5B4FF"}, {"hottextcolor", "#FFC5B4FF"}, {"pushedtextcolor", "#FFC5B4FF"}}},
    {5, "SmoothButton", "dialogUpdate", {{"userdata", "updateNow"}, {"resourcetext", "true"}, {"text", "res_updateNow"}, {"style", "primary"}, {"font", "1"}, {"borderround", "48,48"}}},
    {4, "HorizontalLayout", "serviceActions", {{"height", "40"}, {"padding", "0,16,0,0"}, {"childalign", "right"}}},
    {5, "SmoothButton", "dialogConfirm", {{"userdata", "dialogConfirm"}, {"resourcetext", "true"}, {"text", "res_dialogConfirm"}, {"style", "primary"}, {"font", "1"}, {"width", "112"}, {"borderround", "48,48"}}},
    {2, "Control", "", {}},
    {1, "SmoothButton", "floating_text", {{"visible", "false"}, {"float", "true"}, {"pos", "270,290,0,0"}, {"width", "420"}, {"height", "46"}, {"bkcolor", "#EE111118"}, {"textcolor", "#FFFFFFFF"}, {"font", "112"}, {"align", "center"}, {"wordbreak", "true"}, {"textpadding", "12,0,12,0"}, {"borderround", "12,12"}}},
};
// clang-format on

Attributes attributesOf(const kit::XmlElement& element, bool withName) {
    // Kept as an ordered vector rather than a map, so comparisons catch reordered or repeated
    // attributes.
    Attributes result;
    for (const kit::XmlElement::Attribute& attribute : element.attributes()) {
        // With `withName` false only attributes called `name` are dropped; every other attribute
        // keeps its position, duplicates included.
        if (withName || attribute.name != "name") {
            result.emplace_back(attribute.name, attribute.value);
        }
    }
    return result;
}

// A style or default value is itself an attribute list: read it as one.
Attributes parseAttributeList(std::string_view list) {
    // A fresh document per call, so one bad list cannot leave state behind for the next.
    kit::XmlDocument document;
    // For example `font='0' cursor='hand'` becomes `<a font='0' cursor='hand'/>`, whose root then
    // carries the pairs (font, 0) and (cursor, hand) in that order.
    const std::string wrapped = "<a " + std::string(list) + "/>";
    // A list that is not valid attribute syntax records a non-fatal failure and yields an empty
    // list, so the style or default looks empty instead of stopping `SetUp`.
    if (!document.parse(wrapped)) {
        ADD_FAILURE() << "not an attribute list: " << list;
        return {};
    }
    // Names are kept here because the list's keys are all meant as attributes, even one called
    // `name`.
    return attributesOf(*document.root(), true);
}

// Every element below `element` (not itself), depth first in document order.
void collectDescendants(const kit::XmlElement& element, std::vector<const kit::XmlElement*>& out) {
    // Pre-order recursion: each child is pushed before its own subtree, so the vector follows
    // document order; the window's `Font`, `Style` and `Default` children are included too.
    for (const kit::XmlElement* child : element.children()) {
        out.push_back(child);
        collectDescendants(*child, out);
    }
}

// Each test gets a fresh fixture, so `styles` and `defaults` changes made by `effective` never
// carry into another test.
class MainWindowLayout : public ::testing::Test {
protected:
    // Any failed assertion here is fatal and ends `SetUp`, and the test body is then not run, so
    // tests can take the root and the package contents for granted.
    void SetUp() override {
        const auto package = test::SkinZip::open(embeddedSkinPackage());
        ASSERT_NE(package, nullptr);
        const std::optional<std::string> bytes = package->read("MainWindow.xml");
        // A missing entry in the package gives no value and ends setup here, before parsing.
        ASSERT_TRUE(bytes.has_value());
        kit::LoadError error;
        // `describe()` on the load error is attached to the failure message so a broken document
        // shows why it failed to parse.
        ASSERT_TRUE(document.parse(*bytes, &error)) << error.describe();
        // Tests read `window()` as the layout root, so a different root tag stops setup rather
        // than letting later checks search the wrong element.
        ASSERT_EQ(document.root()->name(), "Window");
        // Filled once, after parsing; the pointers refer to elements owned by `document` and stay
        // valid only as long as that document is neither destroyed nor parsed again.
        collectDescendants(window(), descendants);
        // Only direct children of the window are read as styles and defaults; a `Style` or
        // `Default` deeper in the tree is ignored here.
        for (const kit::XmlElement* child : window().children()) {
            if (child->name() == "Style") {
                // Keyed by the entry's `name`; a second entry with the same name replaces the
                // first one's list.
                styles[std::string(child->attribute("name"))] =
                    parseAttributeList(child->attribute("value"));
            } else if (child->name() == "Default") {
                defaults[std::string(child->attribute("name"))] =
                    parseAttributeList(child->attribute("value"));
            }
        }
    }

    // Dereferences the root without a check, relying on `SetUp` having asserted a parsed document
    // with a `Window` root.
    const kit::XmlElement& window() const { return *document.root(); }

    // The attributes in the order the UI kit applies them: the tag's defaults, then the
    // element's own, a `style` replaced in place by the style's list; the last one wins.
    std::map<std::string, std::string> effective(const kit::XmlElement* element) {
        // Keys come out sorted in the map, so only the final value of each attribute survives, not
        // the order it was set in.
        std::map<std::string, std::string> result;
        // A missing control (from `control` returning null) records a failure and gives an empty
        // map, so a lookup like `.count("font")` on it yields 0.
        if (!element) {
            ADD_FAILURE() << "no such control";
            return result;
        }
        // `operator[]` adds an empty list for a tag with no defaults, so calling this grows
        // `defaults` as a side effect.
        for (const auto& [key, value] : defaults[element->name()]) {
            result[key] = value;
        }
        // Own attributes are read in document order, so position decides which value wins. Example
        // for `dialogLater`: the SmoothButton default sets font 0, its own `font="1"` sets 1, then
        // `style="primary"` brings the shared font 0 back, and its later `bkcolor` and `textcolor`
        // replace the style's colors.
        for (const auto& [key, value] : attributesOf(*element, true)) {
            if (key == "style") {
                // An unknown style name, including the empty `style=""` on `minbtn`, maps to an
                // empty list and changes nothing, though `operator[]` adds that name to `styles`.
                for (const auto& [styleKey, styleValue] : styles[value]) {
                    result[styleKey] = styleValue;
                }
            } else {
                result[key] = value;
            }
        }
        return result;
    }

    // Linear search in document order that returns the first match, or null if none; `Style` and
    // `Default` entries are skipped because they also carry a `name` attribute.
    const kit::XmlElement* control(const char* name) const {
        for (const kit::XmlElement* element : descendants) {
            const std::string& tag = element->name();
            if (element->attribute("name") == name && tag != "Style" && tag != "Default") {
                return element;
            }
        }
        return nullptr;
    }

    // Owns every parsed element; the pointers in `descendants` point into it.
    kit::XmlDocument document;
    // All elements below the window in pre-order, filled by `SetUp` and searched by `control` and
    // the uniqueness test.
    std::vector<const kit::XmlElement*> descendants;
    // Style name to its parsed attribute list, in the order written, which is the order
    // `effective` applies them.
    std::map<std::string, Attributes> styles;
    // Tag name to the attribute list applied first to every element of that exact tag; a derived
    // tag such as `FadeButton` gets no entry of its own.
    std::map<std::string, Attributes> defaults;
};

// Compares the whole attribute list in order, so an added, dropped or moved window attribute
// fails; equal size, mininfo and maxinfo pin the window to one size, and the caption height of 49
// matches the `titleBar` height in the catalogue.
TEST_F(MainWindowLayout, WindowIsFixedLayeredAndCaptioned) {
    EXPECT_EQ(attributesOf(window(), true), (Attributes{{"size", "960,640"},
                                                        {"mininfo", "960,640"},
                                                        {"maxinfo", "960,640"},
                                                        {"caption", "0,0,0,49"},
                                                        {"roundcorner", "0,0"},
                                                        {"layered", "true"},
                                                        {"showshadow", "false"}}));
}

TEST_F(MainWindowLayout, DeclaresTheFontsStylesAndDefaults) {
    // Each font's attributes are listed in document order; only the id 0 font carries `default`.
    const std::vector<Attributes> fonts = {
        {{"id", "0"},
         {"name", "Microsoft Yahei"},
         {"size", "12"},
         {"bold", "false"},
         {"default", "true"}},
        {{"id", "1"}, {"name", "Microsoft Yahei"}, {"size", "14"}, {"bold", "false"}},
        {{"id", "2"}, {"name", "Microsoft Yahei"}, {"size", "18"}, {"bold", "true"}},
        {{"id", "3"}, {"name", "Microsoft Yahei"}, {"size", "20"}, {"bold", "true"}},
        {{"id", "4"}, {"name", "Microsoft Yahei"}, {"size", "40"}, {"bold", "true"}},
        {{"id", "5"}, {"name", "Microsoft Yahei"}, {"size", "24"}, {"bold", "true"}},
        {{"id", "312"},
         {"name", "Microsoft Yahei"},
         {"size", "12"},
         {"bold", "false"},
         {"underline", "true"}},
    };
    std::vector<Attributes> found;
    // Fonts are matched in the order they appear among the window's direct children, so reordering
    // them fails the test.
    for (const kit::XmlElement* child : window().children()) {
        if (child->name() == "Font") {
            found.push_back(attributesOf(*child, true));
        }
    }
    EXPECT_EQ(found, fonts);

    using Map = std::map<std::string, std::string>;
    // Five keys found in every button style; `withShared` merges them into each style's own keys.
    const Map shared = {{"font", "0"},
                        {"cursor", "hand"},
                        {"disabledbkcolor", "#613D3266"},
                        {"disabledtextcolor", "#FF817697"},
                        {"borderround", "12,12"}};
    auto withShared = [&](Map own) {
        // `insert` never overwrites, so if a style's own key ever matched a shared one, the
        // style's value would be kept in the expectation.
        own.insert(shared.begin(), shared.end());
        return own;
    };
    // For example `primary` holds 6 own keys plus 5 shared ones, 11 entries; `outline` holds 8
    // plus 5, 13 entries.
    const std::map<std::string, Map> expectedStyles = {
        {"primary", withShared({{"textcolor", "#FFF7F4FF"},
                                {"hottextcolor", "#FFF7F4FF"},
                                {"pushedtextcolor", "#FFF7F4FF"},
                                {"bkcolor", "#FF7656FF"},
                                {"hotbkcolor", "#FF8055EE"},
                                {"pushedbkcolor", "#FF5C39D4"}})},
        {"secondary", withShared({{"textcolor", "#FFB7AECF"},
                                  {"hottextcolor", "#FFF7F4FF"},
                                  {"pushedtextcolor", "#FFF7F4FF"},
                                  {"bkcolor", "#FF41376E"},
                                  {"hotbkcolor", "#FF514474"},
                                  {"pushedbkcolor", "#FF41376E"}})},
        {"outline", withShared({{"textcolor", "#FFB7AECF"},
                                {"hottextcolor", "#FFF7F4FF"},
                                {"pushedtextcolor", "#FFF7F4FF"},
                                {"bkcolor", "#FF242047"},
                                {"hotbkcolor", "#FF514180"},
                                {"pushedbkcolor", "#FF41376E"},
                                {"bordercolor", "#FF514474"},
                                {"bordersize", "1"}})},
    };
    std::map<std::string, Map> foundStyles;
    for (const auto& [name, list] : styles) {
        // Turning the list into a map drops repeated keys, so the size check below catches a style
        // that sets one attribute twice: 12 pairs with two `textcolor` entries become 11 map
        // entries.
        foundStyles[name] = Map(list.begin(), list.end());
        EXPECT_EQ(foundStyles[name].size(), list.size()) << name << " repeats an attribute";
    }
    // Compared as maps, so order inside a style is not checked here; `effective` still applies a
    // style's entries in their written order.
    EXPECT_EQ(foundStyles, expectedStyles);

    // Defaults stay ordered vectors, so both the set of tags with defaults and the order of each
    // tag's pairs are pinned.
    EXPECT_EQ(
        defaults,
        (std::map<std::string, Attributes>{
            {"Label", {{"font", "0"}, {"textcolor", "#FFB7AECF"}}},
            {"SmoothButton", {{"font", "0"}, {"cursor", "hand"}, {"textcolor", "#FFF7F4FF"}}}}));
}

// Builds the same row shape as `kCatalogue` from the live document and compares them one by one.
TEST_F(MainWindowLayout, HoldsEveryControlOfTheCatalogueInOrder) {
    std::vector<ControlLine> found;
    // The lambda takes itself as `self` because a lambda cannot refer to its own name; depth grows
    // by one per level, so the root container is depth 0.
    auto walk = [&](auto&& self, const kit::XmlElement& element, int depth) -> void {
        // An element without a `name` attribute must give an empty string here to match the
        // catalogue's unnamed rows.
        found.push_back({depth, element.name(), std::string(element.attribute("name")),
                         attributesOf(element, false)});
        for (const kit::XmlElement* child : element.children()) {
            self(self, *child, depth + 1);
        }
    };
    std::vector<std::string> topLevel;
    for (const kit::XmlElement* child : window().children()) {
        const std::string& tag = child->name();
        // Only non-definition children count as top level; exactly one, the `Container`, may
        // remain.
        if (tag != "Font" && tag != "Style" && tag != "Default") {
            topLevel.push_back(tag);
            walk(walk, *child, 0);
        }
    }
    EXPECT_EQ(topLevel, std::vector<std::string>{"Container"});

    // The size is asserted before the loop so the index never runs past the end of `kCatalogue`.
    ASSERT_EQ(found.size(), kCatalogue.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const ControlLine& want = kCatalogue[i];
        // Labels any failure below with the row index, tag and name, since many rows share the
        // same tag and attributes.
        SCOPED_TRACE("control #" + std::to_string(i) + " " + want.tag + " '" + want.name + "'");
        EXPECT_EQ(found[i].depth, want.depth);
        EXPECT_EQ(found[i].tag, want.tag);
        EXPECT_EQ(found[i].name, want.name);
        // Attribute lists are compared in order and without `name`, which is already checked by
        // itself.
        EXPECT_EQ(found[i].attributes, want.attributes);
    }
}

// Counts each `name` value over all named controls, leaving out `Font`, `Style` and `Default`
// entries.
TEST_F(MainWindowLayout, ControlNamesAreUnique) {
    // The controller finds controls by name; a second control of a name would hide.
    std::map<std::string, int> seen;
    // Walks `descendants`, so named controls at any depth count, not only direct children of the
    // window.
    for (const kit::XmlElement* element : descendants) {
        const std::string& tag = element->name();
        if (element->hasAttribute("name") && tag != "Font" && tag != "Style" && tag != "Default") {
            ++seen[std::string(element->attribute("name"))];
        }
    }
    // The catalogue pins which controls carry names; if two of them shared a name, the map would
    // hold fewer keys than this count and the failure message would name the one seen twice.
    const auto named = std::count_if(kCatalogue.begin(), kCatalogue.end(),
                                     [](const ControlLine& line) { return !line.name.empty(); });
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(named));
    for (const auto& [name, count] : seen) {
        EXPECT_EQ(count, 1) << name;
    }
}

// The attribute order decides these; a reordering in the document would change the look.
TEST_F(MainWindowLayout, AttributeOrderGivesTheIntendedLook) {
    // One check: the final value one named attribute must have on one named control.
    struct Expectation {
        const char* control;
        const char* attribute;
        const char* value;
    };
    // Worked cases of `effective`: `translate` has `style` before `font="1"`, so font is 1 and
    // `borderround` 48,48 replaces the style's 12,12; `quilla` has its own `bordersize="0"` after
    // `outline`, which sets 1, while `bordercolor` still comes from the style; `floating_text`
    // gets cursor hand from the SmoothButton default, and its own font 112 replaces default 0.
    const Expectation expectations[] = {
        {"dialogLater", "font", "0"},  // font="1" comes before the style
        {"dialogLater", "bkcolor", "#14FFFFFF"},
        {"dialogLater", "textcolor", "#FFC5B4FF"},
        {"dialogLater", "borderround", "48,48"},
        {"dialogUpdate", "font", "1"},
        {"dialogUpdate", "borderround", "48,48"},
        {"dialogConfirm", "font", "1"},
        {"translate", "font", "1"},
        {"translate", "borderround", "48,48"},
        {"translate", "bkcolor", "#FF7656FF"},
        {"website", "textcolor", "#FFF7F4FF"},
        {"website", "bkcolor", "#FF41376E"},
        {"steam", "bordersize", "0"},
        {"quilla", "bordersize", "0"},
        {"quilla", "bordercolor", "#FF514474"},
        {"minbtn", "cursor", "hand"},
        {"closebtn", "cursor", "hand"},
        {"updateDot", "cursor", "hand"},
        {"floating_text", "cursor", "hand"},
        {"floating_text", "font", "112"},
        {"copy2", "textcolor", "#FFB7AECF"},
        {"tutorial3", "bordersize", "1"},
        {"pathValid", "font", "0"},
        {"pathValid", "textcolor", "#FFC5B4FF"},
        {"notice1", "textcolor", "#FFB7AECF"},
    };
    // Expectations are checked in list order, and a failed `ASSERT` inside the loop ends the whole
    // test at that entry.
    for (const Expectation& e : expectations) {
        SCOPED_TRACE(std::string(e.control) + "." + e.attribute);
        const kit::XmlElement* node = control(e.control);
        // A control missing from the document stops the test here, before `effective` is called
        // with null.
        ASSERT_TRUE(node);
        const auto attributes = effective(node);
        const auto found = attributes.find(e.attribute);
        // An attribute that no layer sets at all fails here rather than comparing against an empty
        // value.
        ASSERT_NE(found, attributes.end());
        EXPECT_EQ(found->second, e.value);
    }
    // Neither FadeButton nor HoverLinkButton gets the button defaults.
    EXPECT_EQ(effective(control("gamePath")).count("font"), 0u);
    // `defaults` is keyed by the exact tag, so a `FadeButton` or `HoverLinkButton` gets no default
    // font, and neither control sets one itself; if the control were missing, `effective` would
    // still record a failure even though the count is 0.
    EXPECT_EQ(effective(control("more")).count("font"), 0u);
}

}  // namespace
}  // namespace ui
