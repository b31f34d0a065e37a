#include "kit/Skin.h"

namespace kit {

std::unique_ptr<Skin> Skin::open(std::span<const std::uint8_t> bytes, LoadError* error) {
    std::unique_ptr<Package> package = Package::open(bytes, error);
    if (!package) {
        return nullptr;
    }
    return std::make_unique<Skin>(std::move(package));
}

Skin::Skin(std::unique_ptr<Package> package)
    : package_(std::move(package)), images_(package_.get()) {}

bool Skin::loadTextResources(std::string_view path, std::string language, LoadError* error) {
    texts_.setLanguage(std::move(language));
    return texts_.load(*package_, path, error);
}

}  // namespace kit
