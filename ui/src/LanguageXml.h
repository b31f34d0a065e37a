#pragma once

// The one place where the language loader reads XML. It reduces a document to what the
// loader looks at: the root element's name and, for each child element of the root, its
// name and its `id` and `value` attributes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::detail {

struct LanguageXmlElement {
    std::string name;
    std::string id;     // empty when the attribute is missing
    std::string value;  // empty when the attribute is missing
};

struct LanguageXml {
    std::string rootName;
    std::vector<LanguageXmlElement> children;  // in document order
};

// Parses a UTF-8 document with the kit's XML reader (an optional byte-order mark is
// skipped). Attribute names are compared without regard to ASCII case; the first matching
// attribute counts. Answers nullopt for a document that is not valid UTF-8 as a whole, and
// for one that the kit's reader refuses: empty, over its size limit, not well-formed (text
// or a second element beside the root included), or without a root element.
std::optional<LanguageXml> readLanguageXml(std::string_view bytes);

}  // namespace ui::detail
