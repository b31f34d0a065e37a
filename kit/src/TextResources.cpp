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
    const XmlElement* root = document.root();
    if (!root) {
        return;
    }
    for (const XmlElement* child : root->children()) {
        if (!equalsNoCase(child->name(), "Text")) {
            continue;
        }
        if (!child->hasAttribute("id") || !child->hasAttribute("value")) {
            continue;
        }
        texts_[std::string(child->attribute("id"))] = std::string(child->attribute("value"));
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
