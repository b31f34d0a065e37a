#include "ui/SkinPackage.h"

#include "kit/XmlDocument.h"
#include "ui/EmbeddedSkin.h"

namespace ui {

std::unique_ptr<kit::Skin> loadSkinPackage(std::span<const std::uint8_t> package,
                                           kit::LoadError* error) {
    kit::LoadError local;
    kit::LoadError& why = error != nullptr ? *error : local;
    if (package.empty()) {
        why = {"the program holds no skin package", 0, 0};
        return nullptr;
    }
    std::unique_ptr<kit::Skin> skin = kit::Skin::open(package, &why);
    if (!skin) {
        return nullptr;
    }
    if (!skin->loadTextResources(kLanguageFile, kLanguageCode, &why)) {
        return nullptr;
    }
    kit::XmlDocument layout;
    if (!layout.load(skin->package(), kLayoutFile, &why)) {
        return nullptr;
    }
    return skin;
}

std::unique_ptr<kit::Skin> loadSkinPackage(kit::LoadError* error) {
    return loadSkinPackage(embeddedSkinPackage(), error);
}

}  // namespace ui
