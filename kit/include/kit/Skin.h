#pragma once

// A skin: the opened package together with the kit's text resources and image cache.
// One Skin serves every window made from the package; it must outlive them. Typical
// start-up:
//
//   kit::LoadError error;
//   auto skin = kit::Skin::open(packageBytes, &error);         // bytes stay mapped
//   if (!skin || !skin->loadTextResources("languages/zh-cn.xml", "zh-cn", &error)) ...
//   kit::XmlDocument layout;                                     // optional check
//   if (!layout.load(skin->package(), "MainWindow.xml", &error)) ...

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kit/ImageCache.h"
#include "kit/LoadError.h"
#include "kit/Package.h"
#include "kit/TextResources.h"

namespace kit {

class Skin {
public:
    // Opens the zip in `bytes` in place; null (and a reason) for a damaged archive.
    static std::unique_ptr<Skin> open(std::span<const std::uint8_t> bytes,
                                      LoadError* error = nullptr);
    explicit Skin(std::unique_ptr<Package> package);

    const Package& package() const { return *package_; }
    TextResources& textResources() { return texts_; }
    const TextResources& textResources() const { return texts_; }
    ImageCache& images() const { return images_; }

    // Records `language` and loads the text resources from `path` in the package.
    bool loadTextResources(std::string_view path, std::string language, LoadError* error = nullptr);

private:
    std::unique_ptr<Package> package_;
    TextResources texts_;
    mutable ImageCache images_;  // a cache: filling it does not change what the skin is
};

}  // namespace kit
