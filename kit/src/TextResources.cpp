#include "kit/TextResources.h"

#include "kit/Package.h"
#include "kit/Values.h"
#include "kit/XmlDocument.h"

namespace kit {

bool TextResources::load(const Package& package, std::string_view path, LoadError* error) {
    XmlDocument document;
    if (!document.load(package, path, error)) {
        return false;
    }
    loadDocument(document);
    return true;
}

void TextResources::loadDocument(const XmlDocument& document) {
    for (pugi::xml_node child : document.root().children()) {
        if (child.type() != pugi::node_element || !equalsNoCase(child.name(), "Text")) {
            continue;
        }
        if (!XmlDocument::hasAttribute(child, "id") || !XmlDocument::hasAttribute(child, "value")) {
            continue;
        }
        texts_[std::string(XmlDocument::attribute(child, "id"))] =
            std::string(XmlDocument::attribute(child, "value"));
    }
}

const std::string* TextResources::find(std::string_view id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? nullptr : &it->second;
}

std::string_view TextResources::resolve(std::string_view text) const {
    const std::string* found = find(text);
    return found ? std::string_view(*found) : text;
}

}  // namespace kit
