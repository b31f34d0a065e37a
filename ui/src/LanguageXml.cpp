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
    const kit::XmlElement& root = *document.root();
    LanguageXml result;
    result.rootName = root.name();
    for (const kit::XmlElement* child : root.children()) {
        std::string id(child->attribute("id"));
        std::string value(child->attribute("value"));
        // A character reference (say &#xD800;) decodes to bytes the check above never saw.
        if (!platform::text::isValidUtf8(id) || !platform::text::isValidUtf8(value)) {
            return std::nullopt;
        }
        result.children.push_back({child->name(), std::move(id), std::move(value)});
    }
    return result;
}

}  // namespace ui::detail
