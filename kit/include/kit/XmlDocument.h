#pragma once

// The kit's XML reader: one UTF-8 document parsed with pugixml. Empty documents and
// documents over kMaxBytes are refused before parsing. A document must be well-formed:
// exactly one root element, no text or second element beside it, no control character
// that XML forbids; a refusal says what was expected and where. Document type
// declarations are skipped (no entity is expanded). Bytes are not checked for UTF-8;
// readers that need valid text check it themselves. Element access goes through
// pugixml's node types.

#include <cstddef>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "kit/LoadError.h"

namespace kit {

class Package;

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

    // The root element; an empty node when nothing is loaded.
    pugi::xml_node root() const;

    // 1-based line and column of a node of this document (0, 0 when unknown).
    std::pair<int, int> position(pugi::xml_node node) const;

    // The value of the attribute `name` compared without regard to ASCII case; empty
    // when the attribute is missing.
    static std::string_view attribute(pugi::xml_node node, std::string_view name);
    static bool hasAttribute(pugi::xml_node node, std::string_view name);

private:
    std::pair<int, int> positionOfOffset(std::ptrdiff_t offset) const;

    std::string text_;
    std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace kit
