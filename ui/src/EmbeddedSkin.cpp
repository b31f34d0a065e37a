#include "ui/EmbeddedSkin.h"

// Both symbols come from the blob library vesk2::skin_data. They are weak so that a
// program linked without it still links; their addresses are then null.
extern "C" {
extern const unsigned char vesk2_skin_zip_begin[] __attribute__((weak));
extern const unsigned char vesk2_skin_zip_end[] __attribute__((weak));
}

namespace ui {

std::span<const std::uint8_t> embeddedSkinPackage() {
    const unsigned char* begin = vesk2_skin_zip_begin;
    const unsigned char* end = vesk2_skin_zip_end;
    if (begin == nullptr || end == nullptr || end <= begin) {
        return {};
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace ui
