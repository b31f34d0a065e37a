#pragma once

// Opening the skin package: the start-up step before the window is created.

#include <cstdint>
#include <memory>
#include <span>

#include "kit/LoadError.h"
#include "kit/Skin.h"

namespace ui {

// The package paths the start-up relies on.
inline constexpr const char* kLayoutFile = "MainWindow.xml";
inline constexpr const char* kLanguageFile = "languages\\zh-cn.xml";  // "\" stands for "/"
inline constexpr const char* kLanguageCode = "zh-cn";

// Opens the skin package in `package` (read in place: the bytes must outlive the skin),
// loads the kit's text resources from "languages/zh-cn.xml" with the language code
// "zh-cn", and checks that "MainWindow.xml" parses (the parsed document is dropped; the
// window reads the layout again when it is built). Answers the opened skin, or null with
// the reason in `error`:
//
//   | failure                                             | result |
//   |-----------------------------------------------------|--------|
//   | no package (empty bytes)                            | null   |
//   | the archive does not open                           | null   |
//   | "languages/zh-cn.xml" missing, empty, over 4 MiB or | null   |
//   |   not well-formed                                   |        |
//   | "MainWindow.xml" missing, empty, over 4 MiB or not  | null   |
//   |   well-formed                                       |        |
//   | a Text element without `value`                      | skipped, not a failure |
std::unique_ptr<kit::Skin> loadSkinPackage(std::span<const std::uint8_t> package,
                                           kit::LoadError* error = nullptr);

// The same over the package linked into the program (ui::embeddedSkinPackage()).
std::unique_ptr<kit::Skin> loadSkinPackage(kit::LoadError* error = nullptr);

}  // namespace ui
