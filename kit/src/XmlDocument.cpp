#include "kit/XmlDocument.h"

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
    text_.assign(text);
    pugi::xml_parse_result result =
        doc_->load_buffer(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        return fail(std::string("malformed XML: ") + result.description(), result.offset);
    }
    if (!doc_->document_element()) {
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
