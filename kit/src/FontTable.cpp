#include "kit/FontTable.h"

namespace kit {

std::string FontSpec::familyList() const {
    std::string list = face.empty() ? std::string() : face + ",";
    return list + "WenQuanYi Micro Hei,Noto Sans CJK SC,sans-serif";
}

void FontTable::add(int id, FontSpec spec, bool isDefault) {
    fonts_[id] = std::move(spec);
    if (isDefault || defaultId_ == kNoFont) {
        defaultId_ = id;
    }
}

void FontTable::clear() {
    fonts_.clear();
    defaultId_ = kNoFont;
}

const FontSpec& FontTable::defaultFont() const {
    auto it = fonts_.find(defaultId_);
    return it == fonts_.end() ? builtIn_ : it->second;
}

const FontSpec& FontTable::resolve(int id) const {
    auto it = fonts_.find(id);
    return it == fonts_.end() ? defaultFont() : it->second;
}

}  // namespace kit
