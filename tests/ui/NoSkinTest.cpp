#include <gtest/gtest.h>

#include "ui/EmbeddedSkin.h"

namespace ui {
namespace {

// This program is linked without vesk2::skin_data: the package must read as missing,
// not crash and not link-fail.
TEST(EmbeddedSkinPackageMissing, ReadsAsEmpty) {
    EXPECT_TRUE(embeddedSkinPackage().empty());
    EXPECT_EQ(embeddedSkinPackage().data(), nullptr);
}

}  // namespace
}  // namespace ui
