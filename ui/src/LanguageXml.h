#pragma once

// The one place where the language loader reads XML. It reduces a document to what the
// loader looks at: the root element's name and, for each child element of the root, its
// name and its `id` and `value` attributes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::detail {

// Documents above this size are refused unread, like empty ones.
inline constexpr std::size_t kMaxXmlDocumentBytes = 4 * 1024 * 1024;

struct LanguageXmlElement {
    std::string name;
    std::string id;     // empty when the attribute is missing
    std::string value;  // empty when the attribute is missing
};

struct LanguageXml {
    std::string rootName;
    std::vector<LanguageXmlElement> children;  // in document order
};

// Parses a UTF-8 document (an optional byte-order mark is skipped). Attribute names are
// compared without regard to ASCII case; the first matching attribute counts. Byte
// sequences that are not UTF-8 come out as U+FFFD. Answers nullopt for an empty or
// oversized document, one that is not well-formed, or one without a root element.
std::optional<LanguageXml> readLanguageXml(std::string_view bytes);

}  // namespace ui::detail
