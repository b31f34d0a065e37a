#pragma once

// FadeButton: a SmoothButton whose whole drawing (fill, images, text, outline) is laid
// over the background already painted under it with one constant opacity per state.
// Used for the game-folder field and, under the tag HoverLinkButton, the link texts.
//
//   | state (first that applies) | opacity (0-255) |
//   |----------------------------|-----------------|
//   | disabled                   | 97              |
//   | pushed                     | 166             |
//   | hot or focused             | 255             |
//   | otherwise                  | 204             |

#include <cstdint>

#include "ui/controls/SmoothButton.h"

namespace ui {

class FadeButton : public SmoothButton {
public:
    FadeButton() = default;
    ~FadeButton() override = default;

    std::string_view className() const override { return "FadeButton"; }
    bool paint(kit::PaintContext& pc, const kit::Control* stop) const override;

    // The opacity of the table above for the current state.
    std::uint8_t opacity() const;
};

}  // namespace ui
