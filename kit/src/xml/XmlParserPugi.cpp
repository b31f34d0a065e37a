// The XML parser where pugixml is available: the document is parsed in place, then its
// element nodes are copied into the kit's tree.

#include <algorithm>
#include <pugixml.hpp>
#include <string>

#include "XmlTreeBuilder.h"

namespace kit {

namespace {

bool isText(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Copies the element `root` and everything below it, without recursion: a document may
// nest deeper than the stack would allow.
void copyTree(pugi::xml_node root, XmlTreeBuilder& builder, XmlPositions& positions) {
    auto openElement = [&](pugi::xml_node element) {
        // offset_debug() points at the element name; the '<' stands one byte before it.
        auto [line, column] = positions.at(static_cast<std::size_t>(element.offset_debug() - 1));
        builder.open(element.name(), line, column);
        for (pugi::xml_attribute a : element.attributes()) {
            builder.addAttribute(a.name(), a.value());
        }
    };
    openElement(root);
    pugi::xml_node node = root.first_child();
    while (node && node != root) {
        if (node.type() == pugi::node_element) {
            openElement(node);
            if (pugi::xml_node first = node.first_child()) {
                node = first;
                continue;
            }
            builder.close();
        } else if (isText(node)) {
            builder.addText(node.value());
        }
        // Next: the sibling, or the sibling of the nearest ancestor that has one.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            if (node != root) {
                builder.close();
            }
        }
        if (node != root) {
            node = node.next_sibling();
        }
    }
    builder.close();
}

}  // namespace

bool parseXmlText(std::string_view text, XmlTreeBuilder& builder, LoadError& error) {
    XmlPositions positions(text);
    auto fail = [&](std::string message, std::ptrdiff_t offset) {
        auto [line, column] =
            offset >= 0 ? positions.at(static_cast<std::size_t>(offset)) : std::pair{0, 0};
        error = LoadError{std::move(message), line, column};
        return false;
    };
    // Fragment mode keeps text beside the root element and further elements at the top
    // level in the tree, so that the checks below can refuse them: a document has exactly
    // one root element and nothing but markup beside it. Document type declarations are
    // skipped, so no entity is ever expanded and nothing outside the text is read.
    constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_fragment;
    pugi::xml_document document;
    pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        return fail(std::string("malformed XML: ") + result.description(), result.offset);
    }
    pugi::xml_node root;
    for (pugi::xml_node node : document.children()) {
        if (isText(node)) {
            // The text node starts with the white space before the text; point at the text.
            const std::string_view value = node.value();
            const std::size_t skipped = std::min(value.find_first_not_of(" \t\r\n"), value.size());
            return fail("malformed XML: text outside the root element",
                        node.offset_debug() + static_cast<std::ptrdiff_t>(skipped));
        }
        if (node.type() == pugi::node_element) {
            if (root) {
                return fail("malformed XML: a second root element", node.offset_debug() - 1);
            }
            root = node;
        }
    }
    if (!root) {
        return fail("expected a root element", -1);
    }
    copyTree(root, builder, positions);
    return true;
}

}  // namespace kit
