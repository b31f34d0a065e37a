#pragma once

// The skin package as the build linked it into the program.

#include <cstdint>
#include <span>

namespace ui {

// The bytes of the zipped skin package, read in place from the program's read-only data
// (never copied). Empty when the program was linked without the package (vesk2::skin_data).
std::span<const std::uint8_t> embeddedSkinPackage();

}  // namespace ui
