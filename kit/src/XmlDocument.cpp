#include "kit/XmlDocument.h"

#include <algorithm>
#include <string>

#include "kit/Package.h"
#include "kit/Values.h"

namespace kit {

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

bool XmlDocument::parse(std::string_view text, LoadError* error) {
    doc_ = std::make_unique<pugi::xml_document>();
    text_.clear();
    auto fail = [&](std::string message, std::ptrdiff_t offset) {
        if (error) {
            auto [line, column] = offset >= 0 ? positionOfOffset(offset) : std::pair{0, 0};
            *error = LoadError{std::move(message), line, column};
        }
        doc_ = std::make_unique<pugi::xml_document>();
        text_.clear();
        return false;
    };
    if (text.empty()) {
        return fail("expected an XML document, got an empty file", -1);
    }
    if (text.size() > kMaxBytes) {
        return fail("expected an XML document of at most 4194304 bytes", -1);
    }
    // XML allows no C0 control character besides tab, line feed and carriage return.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            text_.assign(text);
            return fail("malformed XML: control character " + std::to_string(byte),
                        static_cast<std::ptrdiff_t>(i));
        }
    }
    text_.assign(text);
    // Fragment mode keeps text beside the root element and further elements at the top
    // level in the tree, so that the checks below can refuse them: a document has exactly
    // one root element and nothing but markup beside it. Document type declarations are
    // skipped, so no entity is ever expanded and nothing outside the text is read.
    constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_fragment;
    pugi::xml_parse_result result =
        doc_->load_buffer(text_.data(), text_.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        return fail(std::string("malformed XML: ") + result.description(), result.offset);
    }
    pugi::xml_node root;
    for (pugi::xml_node node : doc_->children()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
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
    return true;
}

bool XmlDocument::load(const Package& package, std::string_view path, LoadError* error) {
    std::optional<std::string> bytes = package.read(path);
    if (!bytes) {
        doc_ = std::make_unique<pugi::xml_document>();
        text_.clear();
        if (error) {
            *error = LoadError{"expected the file \"" + std::string(path) + "\" in the package"};
        }
        return false;
    }
    return parse(*bytes, error);
}

pugi::xml_node XmlDocument::root() const {
    return doc_->document_element();
}

std::pair<int, int> XmlDocument::positionOfOffset(std::ptrdiff_t offset) const {
    if (offset < 0 || static_cast<std::size_t>(offset) > text_.size()) {
        return {0, 0};
    }
    int line = 1;
    int column = 1;
    for (std::ptrdiff_t i = 0; i < offset; ++i) {
        if (text_[static_cast<std::size_t>(i)] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text_[static_cast<std::size_t>(i)]) & 0xC0) !=
                   0x80) {
            ++column;  // count characters, not UTF-8 continuation bytes
        }
    }
    return {line, column};
}

std::pair<int, int> XmlDocument::position(pugi::xml_node node) const {
    if (!node) {
        return {0, 0};
    }
    // offset_debug() points at the element name; the '<' stands one column before it.
    auto [line, column] = positionOfOffset(node.offset_debug());
    return {line, column > 1 ? column - 1 : column};
}

std::string_view XmlDocument::attribute(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a : node.attributes()) {
        if (equalsNoCase(a.name(), name)) {
            return a.value();
        }
    }
    return {};
}

bool XmlDocument::hasAttribute(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a : node.attributes()) {
        if (equalsNoCase(a.name(), name)) {
            return true;
        }
    }
    return false;
}

}  // namespace kit
