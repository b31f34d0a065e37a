#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/XmlDocument.h"

namespace {

std::vector<std::string> namesOf(const kit::XmlElement& element) {
    std::vector<std::string> names;
    for (const kit::XmlElement* child : element.children()) {
        names.push_back(child->name());
    }
    return names;
}

TEST(XmlDocumentTest, ReadsElementsAttributesTextAndPositions) {
    // A byte-order mark, a declaration naming another encoding (the text is read as UTF-8
    // regardless), comments and a processing instruction, entity and character references
    // before elements on the same line, and characters of several UTF-8 bytes.
    const std::string text =
        "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?>\n"
        "<!-- lead -->\n"
        "<Window size='1,2' Name=\"w\">\n"
        "  <!-- inside -->\n"
        "  <Label text='a &amp; b' tip=\"&lt;&#x41;&quot;\"/><Label text='苍澜'/><Mark/>\n"
        "\t<Box>t1<![CDATA[<x>]]>t2<?pi?><Inner/></Box>\n"
        "</Window>\n"
        "<!-- tail -->";
    kit::XmlDocument parsed;
    kit::LoadError error;
    ASSERT_TRUE(parsed.parse(text, &error)) << error.describe();
    // The tree lives on when the document is moved.
    kit::XmlDocument document = std::move(parsed);

    const kit::XmlElement* window = document.root();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->name(), "Window");
    EXPECT_EQ(kit::XmlDocument::position(window), (std::pair{3, 1}));
    ASSERT_EQ(window->attributes().size(), 2u);
    EXPECT_EQ(window->attributes()[0].name, "size");
    EXPECT_EQ(window->attributes()[0].value, "1,2");
    EXPECT_EQ(window->attributes()[1].name, "Name");
    EXPECT_EQ(window->attribute("NAME"), "w");
    EXPECT_TRUE(window->hasAttribute("name"));
    EXPECT_FALSE(window->hasAttribute("missing"));
    EXPECT_EQ(window->attribute("missing"), "");
    EXPECT_EQ(window->text(), "");

    ASSERT_EQ(namesOf(*window), (std::vector<std::string>{"Label", "Label", "Mark", "Box"}));
    const auto children = window->children();
    EXPECT_EQ(children[0]->attribute("text"), "a & b");
    EXPECT_EQ(children[0]->attribute("tip"), "<A\"");
    EXPECT_EQ(children[1]->attribute("text"), "苍澜");
    // Columns count characters, and references count as written.
    EXPECT_EQ(kit::XmlDocument::position(children[0]), (std::pair{5, 3}));
    EXPECT_EQ(kit::XmlDocument::position(children[1]), (std::pair{5, 51}));
    EXPECT_EQ(kit::XmlDocument::position(children[2]), (std::pair{5, 69}));
    EXPECT_EQ(kit::XmlDocument::position(children[3]), (std::pair{6, 2}));

    const kit::XmlElement& box = *children[3];
    EXPECT_EQ(box.text(), "t1<x>t2");
    EXPECT_EQ(namesOf(box), std::vector<std::string>{"Inner"});
    EXPECT_EQ(kit::XmlDocument::position(box.children()[0]), (std::pair{6, 32}));

    // A failed parse leaves nothing behind.
    EXPECT_FALSE(document.parse("<Window>", &error));
    EXPECT_EQ(document.root(), nullptr);
    EXPECT_EQ(kit::XmlDocument::position(nullptr), (std::pair{0, 0}));
}

// A comment ends at the first "-->" after its opening "<!--", also one that starts with
// '>' and holds tags: the root's end and the positions are found past it.
TEST(XmlDocumentTest, CommentHidingTagsEndsAfterItsOpening) {
    kit::XmlDocument document;
    kit::LoadError error;
    ASSERT_TRUE(document.parse("<a><!--></a>--></a>", &error)) << error.describe();
    EXPECT_TRUE(namesOf(*document.root()).empty());
    ASSERT_TRUE(document.parse("<a><!--><b>-->\n<c/></a>", &error)) << error.describe();
    ASSERT_EQ(namesOf(*document.root()), std::vector<std::string>{"c"});
    EXPECT_EQ(kit::XmlDocument::position(document.root()->children()[0]), (std::pair{2, 1}));
}

TEST(XmlDocumentTest, SkipsTheDocumentTypeAndExpandsNoEntity) {
    // The declaration is skipped whole: a '>' inside quotes or a comment does not end it,
    // and its attribute defaults are not applied.
    const std::string skipped =
        "<!DOCTYPE Window [\n"
        "  <!ENTITY e \"boom\">\n"
        "  <!-- ] > -->\n"
        "  <!ATTLIST Window added CDATA 'x>y'>\n"
        "]>\n"
        "<Window a='1'><Label/></Window>";
    kit::XmlDocument document;
    kit::LoadError error;
    ASSERT_TRUE(document.parse(skipped, &error)) << error.describe();
    EXPECT_EQ(kit::XmlDocument::position(document.root()), (std::pair{6, 1}));
    ASSERT_EQ(document.root()->attributes().size(), 1u);
    EXPECT_EQ(document.root()->attribute("a"), "1");
    EXPECT_EQ(namesOf(*document.root()), std::vector<std::string>{"Label"});

    // A document that uses a declared entity is refused or keeps the reference as written;
    // the entity's text never appears, nor does a file an external entity names.
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 'lol'>";
    for (int i = 1; i < 10; ++i) {
        const std::string previous = "&l" + std::to_string(i - 1) + ";";
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + previous + previous + previous + "'>";
    }
    laughs += "]><r a='&l9;'>&l9;</r>";
    const std::string uses[] = {
        "<!DOCTYPE r [<!ENTITY e 'boom'>]><r a='&e;'>&e;</r>",
        laughs,
        "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><r a='&x;'>&x;</r>",
    };
    for (const std::string& use : uses) {
        SCOPED_TRACE(use.substr(0, 40));
        if (document.parse(use)) {
            const std::string_view value = document.root()->attribute("a");
            EXPECT_EQ(value.find("boom"), std::string_view::npos);
            EXPECT_EQ(value.find("lol"), std::string_view::npos);
            EXPECT_EQ(value.front(), '&');
            EXPECT_EQ(document.root()->text().front(), '&');
        }
    }

    EXPECT_FALSE(document.parse("<!DOCTYPE r [ <!ENTITY e 'x'>\n<r/>", &error));
    EXPECT_FALSE(error.message.empty());
}

}  // namespace
