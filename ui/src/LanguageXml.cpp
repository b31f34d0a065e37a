#include "LanguageXml.h"

#include <pugixml.hpp>

#include "platform/AsciiText.h"

namespace ui::detail {
namespace {

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0)) {
            return 0;  // overlong, or a UTF-16 surrogate
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90)) {
            return 0;  // overlong, or beyond U+10FFFF
        }
        return 4;
    }
    return 0;
}

// The texts end up in the window as UTF-8; a damaged byte becomes one U+FFFD instead of
// passing on an invalid string.
std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const std::size_t n = utf8SequenceLength(s);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            s.remove_prefix(1);
        } else {
            out.append(s.substr(0, n));
            s.remove_prefix(n);
        }
    }
    return out;
}

std::string attributeValue(const pugi::xml_node& element, std::string_view name) {
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        if (platform::equalsIgnoringAsciiCase(attribute.name(), name)) {
            return validUtf8(attribute.value());
        }
    }
    return {};
}

}  // namespace

std::optional<LanguageXml> readLanguageXml(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxXmlDocumentBytes) {
        return std::nullopt;
    }
    pugi::xml_document document;
    // Document type declarations are skipped, so no entity of the document is ever
    // expanded and nothing outside the bytes is read. Fragment mode keeps text outside
    // the root element visible, so that the check below can refuse it: a document has
    // exactly one root element and nothing but markup beside it.
    constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_fragment;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_utf8);
    if (!parsed) {
        return std::nullopt;
    }
    pugi::xml_node root;
    for (const pugi::xml_node& node : document.children()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            return std::nullopt;
        }
        if (node.type() == pugi::node_element) {
            if (root) {
                return std::nullopt;
            }
            root = node;
        }
    }
    if (!root) {
        return std::nullopt;
    }
    LanguageXml result;
    result.rootName = validUtf8(root.name());
    for (const pugi::xml_node& child : root.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        result.children.push_back(
            {validUtf8(child.name()), attributeValue(child, "id"), attributeValue(child, "value")});
    }
    return result;
}

}  // namespace ui::detail
