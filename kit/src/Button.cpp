#include "kit/Button.h"

#include "kit/Values.h"
#include "kit/Window.h"

namespace kit {

Button::Button() : Label(TextAlign::Center) {}

bool Button::setAttribute(std::string_view name, std::string_view value) {
    auto asColor = [&](Color& field) {
        if (auto c = parseColor(value)) {
            field = *c;
            invalidate();
        }
    };
    auto asImage = [&](std::string& field) {
        field = std::string(value);
        invalidate();
    };
    if (name == "hotbkcolor") {
        asColor(hotBkColor_);
    } else if (name == "pushedbkcolor") {
        asColor(pushedBkColor_);
    } else if (name == "disabledbkcolor") {
        asColor(disabledBkColor_);
    } else if (name == "hottextcolor") {
        asColor(hotTextColor_);
    } else if (name == "pushedtextcolor") {
        asColor(pushedTextColor_);
    } else if (name == "focusedtextcolor") {
        asColor(focusedTextColor_);
    } else if (name == "normalimage") {
        asImage(normalImage_);
    } else if (name == "hotimage") {
        asImage(hotImage_);
    } else if (name == "pushedimage") {
        asImage(pushedImage_);
    } else if (name == "focusedimage") {
        asImage(focusedImage_);
    } else if (name == "disabledimage") {
        asImage(disabledImage_);
    } else {
        return Label::setAttribute(name, value);
    }
    return true;
}

void Button::setHotBkColor(Color c) {
    if (c != hotBkColor_) {
        hotBkColor_ = c;
        invalidate();
    }
}

void Button::setPushedBkColor(Color c) {
    if (c != pushedBkColor_) {
        pushedBkColor_ = c;
        invalidate();
    }
}

void Button::setDisabledBkColor(Color c) {
    if (c != disabledBkColor_) {
        disabledBkColor_ = c;
        invalidate();
    }
}

void Button::setState(std::uint32_t state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    invalidate();
}

void Button::setEnabled(bool enabled) {
    if (!enabled) {
        setState(state_ & kStateFocused);
    }
    Label::setEnabled(enabled);
}

void Button::activate() {
    if (isEnabled() && window()) {
        window()->sendNotify(this, kNotifyClick);
    }
}

void Button::onEvent(Event& event) {
    switch (event.type) {
        case EventType::MouseEnter:
            if (isEnabled()) {
                setState(state_ | kStateHot);
            }
            break;
        case EventType::MouseLeave:
            setState(state_ & ~kStateHot);
            break;
        case EventType::ButtonDown:
            if (isEnabled()) {
                setState(state_ | kStatePushed | kStateCaptured);
            }
            break;
        case EventType::MouseMove:
            if (state_ & kStateCaptured) {
                bool inside = pos().contains(event.pos);
                setState(inside ? (state_ | kStatePushed) : (state_ & ~kStatePushed));
            }
            break;
        case EventType::ButtonUp:
            if (state_ & kStateCaptured) {
                bool inside = pos().contains(event.pos);
                setState(state_ & ~(kStatePushed | kStateCaptured));
                if (inside) {
                    activate();  // may change anything; nothing of this runs after it
                }
            }
            break;
        case EventType::SetFocus:
            setState(state_ | kStateFocused);
            break;
        case EventType::KillFocus:
            setState(state_ & ~kStateFocused);
            break;
        case EventType::KeyDown:
            if (event.key == kKeySpace || event.key == kKeyReturn) {
                activate();
            }
            break;
        case EventType::Timer:
            Label::onEvent(event);
            break;
    }
}

Color Button::currentBkColor() const {
    if (!isEnabled()) {
        return disabledBkColor_ != 0 ? disabledBkColor_ : bkColor();
    }
    if (isPushed() && pushedBkColor_ != 0) {
        return pushedBkColor_;
    }
    if (isHot() && hotBkColor_ != 0) {
        return hotBkColor_;
    }
    return bkColor();
}

Color Button::currentTextColor() const {
    if (!isEnabled()) {
        return Label::currentTextColor();
    }
    if (isPushed() && pushedTextColor_ != 0) {
        return pushedTextColor_;
    }
    if (isHot() && hotTextColor_ != 0) {
        return hotTextColor_;
    }
    if ((state_ & kStateFocused) && focusedTextColor_ != 0) {
        return focusedTextColor_;
    }
    return textColor();
}

void Button::paintBkColor(PaintContext& pc) const {
    pc.canvas->fillRect(pos(), currentBkColor());
}

void Button::paintStatusImage(PaintContext& pc) const {
    if (!isEnabled() && drawImage(pc, disabledImage_)) {
        return;
    }
    if (isEnabled()) {
        if (isPushed() && drawImage(pc, pushedImage_)) {
            return;
        }
        if (isHot() && drawImage(pc, hotImage_)) {
            return;
        }
        if ((state_ & kStateFocused) && drawImage(pc, focusedImage_)) {
            return;
        }
    }
    drawImage(pc, normalImage_);
}

}  // namespace kit
