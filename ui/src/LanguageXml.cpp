#include "LanguageXml.h"

#include "kit/XmlDocument.h"
#include "platform/TextCodec.h"

namespace ui::detail {

std::optional<LanguageXml> readLanguageXml(std::string_view bytes) {
    // The texts go to the window as they are, so a document with one damaged byte is
    // refused whole rather than shown with a hole in it.
    if (!platform::text::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    kit::XmlDocument document;
    if (!document.parse(bytes)) {
        return std::nullopt;
    }
    const pugi::xml_node root = document.root();
    LanguageXml result;
    result.rootName = root.name();
    for (const pugi::xml_node& child : root.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        std::string id(kit::XmlDocument::attribute(child, "id"));
        std::string value(kit::XmlDocument::attribute(child, "value"));
        // A character reference (say &#xD800;) decodes to bytes the check above never saw.
        if (!platform::text::isValidUtf8(id) || !platform::text::isValidUtf8(value)) {
            return std::nullopt;
        }
        result.children.push_back({child.name(), std::move(id), std::move(value)});
    }
    return result;
}

}  // namespace ui::detail
