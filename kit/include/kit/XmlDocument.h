#pragma once

// The kit's XML reader: one UTF-8 document parsed into a read-only tree of elements.
// Empty documents and documents over kMaxBytes are refused before parsing. A document
// must be well-formed: exactly one root element, no text or second element beside it, no
// control character that XML forbids; a refusal says what was expected and where.
// Document type declarations are skipped (no entity is expanded). Bytes are not checked
// for UTF-8; readers that need valid text check it themselves.
//
// The tree holds elements only: comments, processing instructions and the white space
// between elements are dropped. Each element keeps its attributes in document order and
// the 1-based line and column of its '<'.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/LoadError.h"

namespace kit {

class Package;

class XmlElement {
public:
    struct Attribute {
        std::string name;
        std::string value;
    };

    const std::string& name() const { return name_; }
    const std::vector<Attribute>& attributes() const { return attributes_; }
    // The child elements in document order.
    std::span<const XmlElement* const> children() const { return children_; }
    // The character data directly inside this element (CDATA included), entities
    // replaced, joined in document order.
    const std::string& text() const { return text_; }
    int line() const { return line_; }
    int column() const { return column_; }

    // The value of the attribute `name` compared without regard to ASCII case; empty
    // when the attribute is missing.
    std::string_view attribute(std::string_view name) const;
    bool hasAttribute(std::string_view name) const;

private:
    friend class XmlTreeBuilder;

    std::string name_;
    std::vector<Attribute> attributes_;
    std::vector<const XmlElement*> children_;
    std::string text_;
    int line_ = 0;
    int column_ = 0;
};

class XmlDocument {
public:
    // 4 MiB; a larger layout or language document is refused.
    static constexpr std::size_t kMaxBytes = 4u * 1024 * 1024;

    XmlDocument();
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;

    // Parses `text`. On failure the document is empty and `error` says why.
    bool parse(std::string_view text, LoadError* error = nullptr);

    // Reads `path` from the package ("\" stands for "/") and parses it.
    bool load(const Package& package, std::string_view path, LoadError* error = nullptr);

    // The root element; null when nothing is loaded.
    const XmlElement* root() const;

    // 1-based line and column of an element of this document (0, 0 for null).
    static std::pair<int, int> position(const XmlElement* element);

private:
    // Every element, the root first; children point into this storage, so no element is
    // destroyed recursively however deep the nesting.
    std::vector<XmlElement> elements_;
};

}  // namespace kit
