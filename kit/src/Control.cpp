#include "kit/Control.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/ImageDescription.h"
#include "kit/Skin.h"
#include "kit/Values.h"
#include "kit/Window.h"

namespace kit {
namespace {

// A rounded rectangle whose corners are quarter ellipses of `ellipseWidth` by
// `ellipseHeight` (the full ellipse, as a corner size attribute gives it), clamped to
// the rectangle: a corner as large as the rectangle gives round ends.
Path roundRect(double x, double y, double width, double height, double ellipseWidth,
               double ellipseHeight) {
    Path path;
    path.addRoundedRect({x, y, width, height},
                        CornerRadii::uniform(ellipseWidth / 2.0, ellipseHeight / 2.0));
    return path;
}

}  // namespace

Control::Control() = default;

Control::~Control() {
    if (window_) {
        window_->forgetControl(this);
    }
}

void Control::attach(Window* window, Control* parent) {
    window_ = window;
    parent_ = parent;
}

// ---- Attributes ---------------------------------------------------------------------

bool Control::setAttribute(std::string_view name, std::string_view value) {
    auto asInt = [&](int& field) {
        if (auto v = parseInt(value); v && *v >= 0) {
            field = *v;
            needLayout();
        }
    };
    auto asColor = [&](Color& field) {
        if (auto c = parseColor(value)) {
            field = *c;
            invalidate();
        }
    };
    auto asBool = [&](auto setter) {
        if (auto b = parseBool(value)) {
            setter(*b);
        }
    };
    if (name == "name") {
        name_ = std::string(value);
    } else if (name == "width") {
        asInt(fixedWidth_);
    } else if (name == "height") {
        asInt(fixedHeight_);
    } else if (name == "minwidth") {
        asInt(minWidth_);
    } else if (name == "maxwidth") {
        asInt(maxWidth_);
    } else if (name == "minheight") {
        asInt(minHeight_);
    } else if (name == "padding") {
        if (auto r = parseRect(value)) {
            setPadding(*r);
        }
    } else if (name == "float") {
        asBool([&](bool b) {
            float_ = b;
            needLayout();
        });
    } else if (name == "pos") {
        if (auto r = parseRect(value)) {
            floatPos_ = *r;
            needLayout();
        }
    } else if (name == "visible") {
        asBool([&](bool b) { setVisible(b); });
    } else if (name == "enabled") {
        asBool([&](bool b) { setEnabled(b); });
    } else if (name == "mouse") {
        asBool([&](bool b) { setMouseEnabled(b); });
    } else if (name == "bkcolor") {
        asColor(bkColor_);
    } else if (name == "bkimage") {
        setBkImage(std::string(value));
    } else if (name == "forecolor") {
        asColor(foreColor_);
    } else if (name == "foreimage") {
        setForeImage(std::string(value));
    } else if (name == "bordercolor") {
        asColor(borderColor_);
    } else if (name == "focusbordercolor") {
        asColor(focusBorderColor_);
    } else if (name == "bordersize") {
        asInt(borderSize_);
    } else if (name == "bottombordersize") {
        asInt(bottomBorderSize_);
    } else if (name == "borderround") {
        if (auto s = parseSize(value); s && s->width >= 0 && s->height >= 0) {
            setBorderRound(*s);
        }
    } else if (name == "borderstyle") {
        if (auto v = parseInt(value)) {
            borderStyle_ = *v == 1 ? BorderStyle::Dash : BorderStyle::Solid;
            invalidate();
        }
    } else if (name == "text") {
        setText(std::string(value));
    } else if (name == "tooltip") {
        setToolTip(std::string(value));
    } else if (name == "userdata") {
        userData_ = std::string(value);
    } else if (name == "resourcetext") {
        asBool([&](bool b) { setResourceText(b); });
    } else if (name == "cursor") {
        cursor_ = value == "hand" ? Cursor::Hand : Cursor::Arrow;
    } else if (name == "tabstop") {
        asBool([&](bool b) { tabStop_ = b; });
    } else {
        return false;
    }
    return true;
}

// ---- Geometry -----------------------------------------------------------------------

void Control::setPos(const Rect& rect) {
    if (rect == pos_) {
        return;
    }
    invalidate();
    pos_ = rect;
    invalidate();
}

Size Control::estimateSize(Size /*available*/) const {
    Size s{scaled(fixedWidth_), scaled(fixedHeight_)};
    if (s.width > 0 && minWidth_ > 0) {
        s.width = std::max(s.width, scaled(minWidth_));
    }
    if (s.width > 0 && maxWidth_ > 0) {
        s.width = std::min(s.width, scaled(maxWidth_));
    }
    if (s.height > 0 && minHeight_ > 0) {
        s.height = std::max(s.height, scaled(minHeight_));
    }
    return s;
}

void Control::setFixedWidth(int w) {
    if (w >= 0) {
        setLayoutValue(fixedWidth_, w);
    }
}

void Control::setFixedHeight(int h) {
    if (h >= 0) {
        setLayoutValue(fixedHeight_, h);
    }
}

void Control::setMinWidth(int w) {
    if (w >= 0) {
        setLayoutValue(minWidth_, w);
    }
}

Rect Control::padding() const {
    return scaled(padding_);
}

void Control::setPadding(const Rect& r) {
    setLayoutValue(padding_, r);
}

Rect Control::floatPos() const {
    return scaled(floatPos_);
}

void Control::setVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    if (!visible) {
        invalidate();
    }
    visible_ = visible;
    needLayout();
    invalidate();
    if (!visible && window_) {
        window_->releaseInput(this);
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    invalidate();
}

int Control::scaled(int layoutPixels) const {
    return window_ ? window_->scaled(layoutPixels) : layoutPixels;
}

Rect Control::scaled(const Rect& r) const {
    return window_ ? window_->scaled(r) : r;
}

Size Control::scaled(const Size& s) const {
    return window_ ? window_->scaled(s) : s;
}

// ---- Text ---------------------------------------------------------------------------

void Control::setText(std::string text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    invalidate();
}

std::string_view Control::displayText() const {
    if (resourceText_ && window_) {
        return window_->skin().textResources().resolve(text_);
    }
    return text_;
}

void Control::setResourceText(bool on) {
    if (on == resourceText_) {
        return;
    }
    resourceText_ = on;
    invalidate();
}

void Control::setToolTip(std::string text) {
    if (text == toolTip_) {
        return;
    }
    toolTip_ = std::move(text);
    if (window_ && window_->hotControl() == this && window_->host()) {
        window_->host()->setTooltip(toolTip_);
    }
}

// ---- Painting -----------------------------------------------------------------------

void Control::setBkColor(Color c) {
    if (c == bkColor_) {
        return;
    }
    bkColor_ = c;
    invalidate();
}

void Control::setBkImage(std::string description) {
    if (description == bkImage_) {
        return;
    }
    bkImage_ = std::move(description);
    invalidate();
}

void Control::setForeImage(std::string description) {
    if (description == foreImage_) {
        return;
    }
    foreImage_ = std::move(description);
    invalidate();
}

void Control::setBorderColor(Color c) {
    if (c == borderColor_) {
        return;
    }
    borderColor_ = c;
    invalidate();
}

int Control::borderSize() const {
    return scaled(borderSize_);
}
int Control::bottomBorderSize() const {
    return scaled(bottomBorderSize_);
}
Size Control::borderRound() const {
    return scaled(borderRound_);
}

void Control::setBorderSize(int layoutPixels) {
    if (layoutPixels < 0 || layoutPixels == borderSize_) {
        return;
    }
    borderSize_ = layoutPixels;
    invalidate();
}

void Control::setBorderRound(Size layoutPixels) {
    if (layoutPixels == borderRound_) {
        return;
    }
    borderRound_ = layoutPixels;
    invalidate();
}

bool Control::paint(PaintContext& pc, const Control* stop) const {
    if (stop == this) {
        return false;
    }
    Rect area = pos_.intersected(pc.dirty);
    if (area.empty()) {
        return true;
    }
    Canvas& canvas = *pc.canvas;
    canvas.save();
    canvas.clipRect(area);
    Size round = borderRound();
    bool rounded = round.width > 0 && round.height > 0;
    if (rounded) {
        canvas.save();
        canvas.clipPath(
            roundRect(pos_.left, pos_.top, pos_.width(), pos_.height(), round.width, round.height));
    }
    paintSteps(pc);
    if (rounded) {
        canvas.restore();
    }
    paintBorder(pc);
    if (showsFocus()) {
        paintFocus(pc);
    }
    canvas.restore();
    return true;
}

void Control::paintSteps(PaintContext& pc) const {
    paintBkColor(pc);
    paintBkImage(pc);
    paintStatusImage(pc);
    paintForeColor(pc);
    paintForeImage(pc);
    paintText(pc);
}

void Control::paintBkColor(PaintContext& pc) const {
    pc.canvas->fillRect(pos_, bkColor_);
}

void Control::paintBkImage(PaintContext& pc) const {
    drawImage(pc, bkImage_);
}

void Control::paintStatusImage(PaintContext&) const {}

void Control::paintForeColor(PaintContext& pc) const {
    pc.canvas->fillRect(pos_, foreColor_);
}

void Control::paintForeImage(PaintContext& pc) const {
    drawImage(pc, foreImage_);
}

void Control::paintText(PaintContext&) const {}

void Control::paintBorder(PaintContext& pc) const {
    Color color = borderColor_;
    if (isFocused() && focusBorderColor_ != 0) {
        color = focusBorderColor_;
    }
    if (alphaOf(color) == 0) {
        return;
    }
    int size = borderSize();
    int bottom = bottomBorderSize();
    StrokeStyle style;
    if (borderStyle_ == BorderStyle::Dash) {
        // Dashes three widths long with gaps of one width; at least 3 on 1 pixels.
        double w = std::max(1, size);
        style.dashes = {3 * w, w};
    }
    if (size > 0) {
        double half = size / 2.0;
        Size round = borderRound();
        style.width = size;
        if (round.width > 0 && round.height > 0) {
            pc.canvas->stroke(
                roundRect(pos_.left + half, pos_.top + half, pos_.width() - size,
                          pos_.height() - size, round.width - size, round.height - size),
                color, style);
        } else {
            Path path;
            path.addRect(pos_.left + half, pos_.top + half, pos_.width() - size,
                         pos_.height() - size);
            pc.canvas->stroke(path, color, style);
        }
    } else if (bottom > 0) {
        style.width = bottom;
        double y = pos_.bottom - bottom / 2.0;
        Path path;
        path.moveTo(pos_.left, y);
        path.lineTo(pos_.right, y);
        pc.canvas->stroke(path, color, style);
    }
}

bool Control::drawImage(PaintContext& pc, std::string_view description, Rect rect) const {
    if (description.empty() || !window_) {
        return false;
    }
    std::optional<ImageDescription> image = ImageDescription::parse(description);
    if (!image) {
        return false;
    }
    if (rect.empty()) {
        rect = pos_;
    }
    return window_->skin().images().draw(*pc.canvas, *image, rect, pc.dirty, pc.scale);
}

void Control::invalidate() const {
    if (window_ && visible_) {
        window_->invalidate(pos_);
    }
}

void Control::needLayout() const {
    if (window_) {
        window_->needLayout();
    }
}

// ---- Input --------------------------------------------------------------------------

void Control::onEvent(Event& event) {
    if (event.type == EventType::Timer && window_) {
        window_->sendNotify(this, kNotifyTimer, event.timerId);
    }
}

bool Control::isFocused() const {
    return window_ && window_->focusedControl() == this;
}

// ---- Keyboard focus -----------------------------------------------------------------

bool Control::showsFocus() const {
    return isFocused() && isEnabled() && window_->focusVisible();
}

void Control::paintFocus(PaintContext& pc) const {
    if (focusBorderColor_ != 0 && borderSize() > 0) {
        return;  // the border step has drawn the focused colour
    }
    double width = std::max(1, scaled(kFocusRingWidth));
    StrokeStyle pen;
    pen.width = width;
    pc.canvas->save();
    pc.canvas->setAntialias(Antialias::Good);
    pc.canvas->stroke(focusRing(width), focusColor(), pen);
    pc.canvas->restore();
}

Path Control::focusRing(double width) const {
    double half = width / 2.0;
    Size round = borderRound();
    if (round.width > 0 && round.height > 0) {
        return roundRect(pos_.left + half, pos_.top + half, pos_.width() - width,
                         pos_.height() - width, std::max(0.0, round.width - width),
                         std::max(0.0, round.height - width));
    }
    Path path;
    path.addRect(pos_.left + half, pos_.top + half, pos_.width() - width, pos_.height() - width);
    return path;
}

Color Control::focusColor() const {
    if (focusBorderColor_ != 0) {
        return focusBorderColor_;
    }
    // Contrast ratios after the relative luminance of sRGB colours: (L1 + 0.05) / (L2 + 0.05).
    auto linear = [](std::uint8_t v) {
        double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    Color back = backdropColor();
    double luminance = 0.2126 * linear(redOf(back)) + 0.7152 * linear(greenOf(back)) +
                       0.0722 * linear(blueOf(back));
    double againstWhite = 1.05 / (luminance + 0.05);
    double againstBlack = (luminance + 0.05) / 0.05;
    return againstWhite >= againstBlack ? 0xFFFFFFFFU : 0xFF000000U;
}

Color Control::backdropColor() const {
    std::vector<const Control*> chain;
    for (const Control* c = this; c != nullptr; c = c->parent_) {
        chain.push_back(c);
    }
    double rgb[3] = {0, 0, 0};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Color c = (*it)->surfaceColor();
        double a = alphaOf(c) / 255.0;
        const std::uint8_t channels[3] = {redOf(c), greenOf(c), blueOf(c)};
        for (int i = 0; i < 3; ++i) {
            rgb[i] = channels[i] * a + rgb[i] * (1.0 - a);
        }
    }
    auto byte = [](double v) { return static_cast<Color>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return 0xFF000000U | (byte(rgb[0]) << 16) | (byte(rgb[1]) << 8) | byte(rgb[2]);
}

bool Control::setTimer(std::uint32_t id, std::uint32_t periodMs) {
    return window_ && window_->setTimer(this, id, periodMs);
}

void Control::killTimer(std::uint32_t id) {
    if (window_) {
        window_->killTimer(this, id);
    }
}

}  // namespace kit
