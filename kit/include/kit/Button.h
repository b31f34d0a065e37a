#pragma once

// Button: a label that can be clicked. It keeps a state word of the bits below and
// sends the "click" notification when the left button is pressed and released over it
// while it is enabled, or when Space or Return is pressed while it has the focus.
//
//   press inside, release inside                 -> click
//   press inside, drag out, release outside      -> no click (pushed clears on leaving,
//                                                   returns when the mouse comes back)
//   press outside, release inside                -> no click
//   disabled                                     -> no state changes, no click
//
// State colours and images (attributes): hottextcolor, pushedtextcolor,
// focusedtextcolor, hotbkcolor, pushedbkcolor, disabledbkcolor, normalimage, hotimage,
// pushedimage, focusedimage, disabledimage. Background colour choice: disabled and
// disabledbkcolor set -> it; else pushed and pushedbkcolor set -> it; else hot and
// hotbkcolor set -> it; else bkcolor. Images and text colours follow the same order
// (focused after hot).

#include <cstdint>

#include "kit/Label.h"

namespace kit {

class Button : public Label {
public:
    static constexpr std::uint32_t kStateFocused = 0x01;
    static constexpr std::uint32_t kStateHot = 0x08;
    static constexpr std::uint32_t kStatePushed = 0x10;
    static constexpr std::uint32_t kStateCaptured = 0x40;

    Button();

    std::string_view className() const override { return "Button"; }
    Button* asButton() override { return this; }
    bool setAttribute(std::string_view name, std::string_view value) override;

    std::uint32_t state() const { return state_; }
    bool isHot() const { return (state_ & kStateHot) != 0; }
    bool isPushed() const { return (state_ & kStatePushed) != 0; }

    Color hotBkColor() const { return hotBkColor_; }
    Color pushedBkColor() const { return pushedBkColor_; }
    Color disabledBkColor() const { return disabledBkColor_; }
    Color hotTextColor() const { return hotTextColor_; }
    Color pushedTextColor() const { return pushedTextColor_; }
    void setHotBkColor(Color c);
    void setPushedBkColor(Color c);
    void setDisabledBkColor(Color c);

    // The background colour for the current state (see the table above).
    Color currentBkColor() const;
    Color surfaceColor() const override { return currentBkColor(); }

    void setEnabled(bool enabled) override;
    bool acceptsFocus() const override { return true; }
    void onEvent(Event& event) override;

    // Sends the "click" notification (when enabled).
    void activate();

    void paintBkColor(PaintContext& pc) const override;
    void paintStatusImage(PaintContext& pc) const override;

protected:
    Color currentTextColor() const override;

private:
    void setState(std::uint32_t state);

    std::uint32_t state_ = 0;
    Color hotBkColor_ = 0;
    Color pushedBkColor_ = 0;
    Color disabledBkColor_ = 0;
    Color hotTextColor_ = 0;
    Color pushedTextColor_ = 0;
    Color focusedTextColor_ = 0;
    std::string normalImage_;
    std::string hotImage_;
    std::string pushedImage_;
    std::string focusedImage_;
    std::string disabledImage_;
};

}  // namespace kit
