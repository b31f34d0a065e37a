// The skin package opener of the start-up with any bytes as the package.
//
// Oracle: a refused package says why; an accepted one holds the layout and the language
// document.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Check.h"
#include "ui/SkinPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kit::LoadError error;
    const auto skin = ui::loadSkinPackage(std::span<const std::uint8_t>(data, size), &error);
    if (!skin) {
        FUZZ_CHECK(!error.message.empty());
        return 0;
    }
    FUZZ_CHECK(skin->package().contains(ui::kLayoutFile));
    FUZZ_CHECK(skin->package().contains(ui::kLanguageFile));
    return 0;
}
