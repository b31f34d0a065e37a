#include "kit/Window.h"

// Sections follow the contents list of kit/Window.h (1. Creation ... 8. Input).

#include <algorithm>
#include <functional>

#include "LayoutBuilder.h"
#include "kit/Container.h"
#include "kit/Skin.h"
#include "kit/Values.h"
#include "kit/XmlDocument.h"

namespace kit {

// Styles may not name styles; this bounds the work of a style that names itself.
constexpr int kMaxStyleDepth = 1;

Window::Window(Skin& skin) : skin_(skin) {}

Window::~Window() {
    // The controls go first: their destructors still reach this window.
    timers_.clear();
    root_.reset();
    releaseFrame();
}

// ---- 1. Creation ------------------------------------------------------------------

bool Window::create(WindowHost& host, LoadError* error) {
    if (host_) {
        if (error) {
            *error = LoadError{"the window has already been created"};
        }
        return false;
    }
    std::string file = skinFile();
    XmlDocument document;
    LoadError why;
    if (!document.load(skin_.package(), file, &why)) {
        if (error) {
            *error = LoadError{file + ": " + why.message, why.line, why.column};
        }
        return false;
    }
    std::unique_ptr<Control> root = LayoutBuilder(*this, document).build(&why);
    if (!root) {
        if (error) {
            *error = LoadError{file + ": " + why.message, why.line, why.column};
        }
        return false;
    }
    host_ = &host;
    root_ = std::move(root);
    root_->attach(this, nullptr);
    client_ = {scaled(initialSize_.width), scaled(initialSize_.height)};
    host_->resize(client_);
    layoutPending_ = true;
    invalidate();
    initWindow();
    return true;
}

// ---- 2. Hooks -----------------------------------------------------------------------

std::unique_ptr<Control> Window::createCustomControl(std::string_view) {
    return nullptr;
}
void Window::notify(Notification&) {}
bool Window::messageFilter(Message&) {
    return false;
}
bool Window::onSize(Message&) {
    return false;
}
bool Window::onKeyDown(Message&) {
    return false;
}
bool Window::onClose(Message&) {
    return false;
}
bool Window::handleCustomMessage(Message&) {
    return false;
}

// ---- 3. Controls --------------------------------------------------------------------

Control* Window::findControl(std::string_view name) const {
    std::function<Control*(Control*)> walk = [&](Control* c) -> Control* {
        if (c->name() == name) {
            return c;
        }
        if (Container* box = c->asContainer()) {
            for (int i = 0; i < box->childCount(); ++i) {
                if (Control* found = walk(box->childAt(i))) {
                    return found;
                }
            }
        }
        return nullptr;
    };
    return root_ && !name.empty() ? walk(root_.get()) : nullptr;
}

Control* Window::findControlAt(Point p) const {
    std::function<Control*(Control*)> walk = [&](Control* c) -> Control* {
        if (!c->isVisible() || !c->pos().contains(p)) {
            return nullptr;
        }
        if (Container* box = c->asContainer(); box && box->isMouseChildEnabled()) {
            for (int i = box->childCount() - 1; i >= 0; --i) {
                if (Control* found = walk(box->childAt(i))) {
                    return found;
                }
            }
        }
        return c->isMouseEnabled() ? c : nullptr;
    };
    const_cast<Window*>(this)->updateLayout();
    return root_ ? walk(root_.get()) : nullptr;
}

HitArea Window::hitTest(Point p) const {
    Rect caption = captionRect();
    bool inCaption = p.x >= caption.left && p.x < client_.width - caption.right &&
                     p.y >= caption.top && p.y < caption.bottom;
    if (!inCaption) {
        return HitArea::Client;
    }
    Control* c = findControlAt(p);
    return c && c->asButton() ? HitArea::Client : HitArea::Caption;
}

void Window::setFocus(Control* control) {
    if (control == focus_) {
        return;
    }
    if (Control* old = focus_) {
        focus_ = nullptr;
        old->invalidate();  // its focus indication goes
        Event e{EventType::KillFocus};
        old->onEvent(e);
        sendNotify(old, kNotifyKillFocus);
    }
    // The handler may have moved the focus already; respect that.
    if (control && !focus_ && !destroyed_) {
        focus_ = control;
        control->invalidate();
        Event e{EventType::SetFocus};
        control->onEvent(e);
        sendNotify(control, kNotifySetFocus);
    }
}

void Window::releaseInput(Control* control) {
    auto within = [control](Control* c) {
        for (; c; c = c->parent()) {
            if (c == control) {
                return true;
            }
        }
        return false;
    };
    if (within(captured_)) {
        captured_ = nullptr;
    }
    if (within(hot_)) {
        Control* old = hot_;
        hot_ = nullptr;
        Event e{EventType::MouseLeave};
        old->onEvent(e);
        if (host_ && !destroyed_) {
            host_->setTooltip({});
            host_->setCursor(Cursor::Arrow);
        }
    }
    if (within(focus_)) {
        setFocus(nullptr);
    }
}

void Window::forgetControl(Control* control) {
    // Called from the control's destructor: no events to it any more, only forgetting.
    if (captured_ == control) {
        captured_ = nullptr;
    }
    if (hot_ == control) {
        hot_ = nullptr;
    }
    if (focus_ == control) {
        focus_ = nullptr;
    }
    if (tabStart_ == control) {
        tabStart_ = nullptr;
    }
    killTimers(control);
}

// ---- 4. Layout resources ------------------------------------------------------------

void Window::addStyle(std::string name, std::string attributeList) {
    styles_[std::move(name)] = std::move(attributeList);
}

const std::string* Window::style(std::string_view name) const {
    auto it = styles_.find(name);
    return it == styles_.end() ? nullptr : &it->second;
}

void Window::addDefault(std::string tag, std::string attributeList) {
    defaults_[std::move(tag)] = std::move(attributeList);
}

const std::string* Window::tagDefault(std::string_view tag) const {
    auto it = defaults_.find(tag);
    return it == defaults_.end() ? nullptr : &it->second;
}

void Window::applyAttribute(Control& control, std::string_view name, std::string_view value) {
    if (name == "style") {
        if (const std::string* list = style(value)) {
            // Copy: applying may not invalidate the list, but a style is small.
            for (const auto& [n, v] : parseAttributeList(*list)) {
                if (n != "style") {  // kMaxStyleDepth: styles do not nest
                    control.setAttribute(n, v);
                }
            }
        }
        return;
    }
    control.setAttribute(name, value);
}

void Window::applyAttributeList(Control& control, std::string_view list) {
    static_assert(kMaxStyleDepth == 1);
    for (const auto& [n, v] : parseAttributeList(list)) {
        applyAttribute(control, n, v);
    }
}

// ---- 5. Geometry and DPI ------------------------------------------------------------

Size Window::minInfo() const {
    return scaled(minInfo_);
}
Size Window::maxInfo() const {
    return scaled(maxInfo_);
}

Rect Window::captionRect() const {
    return scaled(caption_);
}

int Window::scaled(int layoutPixels) const {
    return mulDiv(layoutPixels, scale_, 100);
}

Rect Window::scaled(const Rect& r) const {
    return {scaled(r.left), scaled(r.top), scaled(r.right), scaled(r.bottom)};
}

Size Window::scaled(const Size& s) const {
    return {scaled(s.width), scaled(s.height)};
}

void Window::setDpi(int dpi) {
    if (dpi < kMinDpi || dpi > kMaxDpi) {
        return;
    }
    applyScale(mulDiv(dpi, 100, 96));
    dpi_ = dpi;
}

void Window::setScale(int percent) {
    if (percent < mulDiv(kMinDpi, 100, 96) || percent > mulDiv(kMaxDpi, 100, 96)) {
        return;
    }
    applyScale(percent);
    dpi_ = mulDiv(percent, 96, 100);
}

void Window::applyScale(int newScale) {
    if (newScale == scale_) {
        return;
    }
    int oldScale = scale_;
    scale_ = newScale;
    if (isCreated() && !maximized_) {
        Size size{mulDiv(client_.width, newScale, oldScale),
                  mulDiv(client_.height, newScale, oldScale)};
        resizeClient(size);
        host_->resize(size);
    }
    needLayout();
    invalidate();
}

int Window::fittingScale(int screenScale, Size layoutSize, Size workArea) {
    if (workArea.width <= 0 || workArea.height <= 0) {
        return screenScale;
    }
    auto fits = [&](int scale) {
        return mulDiv(layoutSize.width, scale, 100) <= workArea.width &&
               mulDiv(layoutSize.height, scale, 100) <= workArea.height;
    };
    int scale = screenScale;
    while (scale > kMinFitScale && !fits(scale)) {
        --scale;
    }
    return scale;
}

void Window::fitToScreen() {
    if (host_ == nullptr) {
        return;
    }
    const int dpi = std::clamp(host_->displayDpi(), kMinDpi, kMaxDpi);
    const int screenScale = mulDiv(dpi, 100, 96);
    const int scale = fittingScale(screenScale, initialSize_, host_->workArea());
    if (scale == screenScale) {
        setDpi(dpi);
    } else {
        setScale(scale);
    }
    // setDpi resizes by the ratio of old to new scale, which can end a pixel away from
    // the layout's own size at the new scale; a window with a layout size takes the latter.
    const Size natural = scaled(initialSize_);
    if (isCreated() && !maximized_ && natural.width > 0 && natural.height > 0 &&
        natural != client_) {
        resizeClient(natural);
        host_->resize(natural);
    }
}

void Window::resizeClient(Size size) {
    size.width = std::max(0, size.width);
    size.height = std::max(0, size.height);
    if (size == client_) {
        return;
    }
    client_ = size;
    needLayout();
    invalidate();
}

void Window::needLayout() {
    layoutPending_ = true;
    invalidate();
}

void Window::updateLayout() {
    if (!layoutPending_ || !root_) {
        return;
    }
    layoutPending_ = false;
    root_->setPos({0, 0, client_.width, client_.height});
}

// ---- 6. Painting --------------------------------------------------------------------

void Window::invalidate() {
    invalidate({0, 0, client_.width, client_.height});
}

void Window::invalidate(const Rect& rect) {
    Rect r = rect.intersected({0, 0, client_.width, client_.height});
    if (r.empty()) {
        return;
    }
    bool wasClean = dirty_.empty();
    dirty_ = dirty_.united(r);
    if (wasClean && host_ && !destroyed_) {
        host_->invalidate(dirty_);
    }
}

void Window::releaseFrame() {
    frameBuffer_.reset();
    frame_ = Frame{};
}

const Frame& Window::renderFrame() {
    updateLayout();
    if (frame_.width != client_.width || frame_.height != client_.height || !frameBuffer_) {
        releaseFrame();
        if (client_.width <= 0 || client_.height <= 0) {
            dirty_ = {};
            return frame_;
        }
        frameBuffer_ = graphics().createFrame(client_);
        if (!frameBuffer_) {
            dirty_ = {};
            return frame_;
        }
        frame_ = frameBuffer_->frame();
        dirty_ = {0, 0, client_.width, client_.height};
    }
    Rect area = dirty_.intersected({0, 0, frame_.width, frame_.height});
    dirty_ = {};
    if (area.empty()) {
        return frame_;
    }
    {
        std::unique_ptr<Canvas> canvas = frameBuffer_->canvas();
        canvas->clipRect(area);
        canvas->clear();
        PaintContext pc{canvas.get(), area, this, scale_};
        if (root_ && root_->isVisible()) {
            root_->paint(pc, nullptr);
        }
    }
    lastPaint_ = area;

    Message hook;
    hook.id = kLayeredPaintMessage;
    hook.paintRect = &lastPaint_;
    hook.frame = &frame_;
    dispatch(hook);
    if (frameBuffer_) {
        frameBuffer_->pixelsChanged();
    }
    // Painting itself never invalidates; anything invalid now came from the hook.
    return frame_;
}

// ---- 7. Messages and timers ---------------------------------------------------------

bool Window::dispatch(Message& message) {
    if (destroyed_) {
        return false;
    }
    if (messageFilter(message)) {
        return true;
    }
    bool consumed = false;
    switch (message.id) {
        case kSizeMessage:
            consumed = onSize(message);
            break;
        case kKeyDownMessage:
            consumed = onKeyDown(message);
            break;
        case kCloseMessage:
            consumed = onClose(message);
            break;
        default:
            break;
    }
    if (consumed || destroyed_) {
        return true;
    }
    if (handleCustomMessage(message)) {
        return true;
    }
    defaultHandling(message);
    return true;
}

void Window::defaultHandling(Message& message) {
    if (destroyed_) {
        return;
    }
    switch (message.id) {
        case kCloseMessage:
            destroyWindow();
            break;
        case kSizeMessage: {
            auto kind = static_cast<SizeKind>(message.wParam);
            maximized_ = kind == SizeKind::Maximized;
            if (kind != SizeKind::Minimized) {
                resizeClient(message.size);
            }
            break;
        }
        case kKeyDownMessage: {
            auto key = static_cast<std::uint32_t>(message.wParam);
            if (key == kKeyTab) {
                moveFocus((message.lParam & kModShift) != 0);
            } else if (focus_) {
                Event e{EventType::KeyDown};
                e.key = key;
                e.modifiers = static_cast<std::uint32_t>(message.lParam);
                focus_->onEvent(e);
            }
            break;
        }
        default:
            break;
    }
}

void Window::destroyWindow() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    timers_.clear();
    posted_.clear();
    if (host_) {
        host_->timersChanged();
        host_->destroy();
    }
    onFinalMessage();
}

void Window::post(Message message) {
    if (destroyed_) {
        return;
    }
    posted_.push_back(message);
    if (host_) {
        host_->wake();
    }
}

void Window::dispatchPosted() {
    // Messages posted while these run wait for the next round.
    std::deque<Message> batch;
    batch.swap(posted_);
    for (Message& m : batch) {
        if (destroyed_) {
            break;
        }
        dispatch(m);
    }
}

void Window::close(std::uint32_t code) {
    Message m;
    m.id = kCloseMessage;
    m.wParam = code;
    post(m);
}

std::uint64_t Window::tickCount() const {
    return host_ ? host_->nowMs() : 0;
}

bool Window::startTimer(Control* owner, std::uint32_t id, std::uint32_t periodMs) {
    if (!host_ || destroyed_ || periodMs == 0) {
        return false;
    }
    stopTimer(owner, id);
    timers_.push_back(Timer{owner, id, periodMs, host_->nowMs() + periodMs, timerOrder_++});
    host_->timersChanged();
    return true;
}

void Window::stopTimer(Control* owner, std::uint32_t id) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.owner == owner && t.id == id; });
    if (it != timers_.end()) {
        timers_.erase(it);
        if (host_) {
            host_->timersChanged();
        }
    }
}

bool Window::setTimer(std::uint32_t id, std::uint32_t periodMs) {
    return startTimer(nullptr, id, periodMs);
}

void Window::killTimer(std::uint32_t id) {
    stopTimer(nullptr, id);
}

bool Window::setTimer(Control* control, std::uint32_t id, std::uint32_t periodMs) {
    return control && startTimer(control, id, periodMs);
}

void Window::killTimer(Control* control, std::uint32_t id) {
    if (control) {
        stopTimer(control, id);
    }
}

void Window::killTimers(Control* control) {
    auto removed = std::erase_if(timers_, [&](const Timer& t) { return t.owner == control; });
    if (removed && host_) {
        host_->timersChanged();
    }
}

bool Window::hasTimer(const Control* control, std::uint32_t id) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.owner == control && t.id == id; });
}

std::optional<std::uint64_t> Window::nextTimerDue() const {
    if (timers_.empty()) {
        return std::nullopt;
    }
    std::uint64_t due = timers_.front().due;
    for (const Timer& t : timers_) {
        due = std::min(due, t.due);
    }
    return due;
}

void Window::fireTimers(std::uint64_t now) {
    // Take the due timers in order first; a handler may start or stop timers, so each
    // one is looked up again before it fires.
    std::vector<Timer> due;
    for (const Timer& t : timers_) {
        if (t.due <= now) {
            due.push_back(t);
        }
    }
    std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (const Timer& planned : due) {
        if (destroyed_) {
            return;
        }
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) {
            return t.owner == planned.owner && t.id == planned.id && t.order == planned.order;
        });
        if (it == timers_.end() || it->due > now) {
            continue;
        }
        it->due += it->period;
        if (it->due <= now) {
            it->due = now + it->period;  // missed periods are skipped, not caught up
        }
        Control* owner = it->owner;
        std::uint32_t id = it->id;
        if (owner) {
            Event e{EventType::Timer};
            e.timerId = id;
            owner->onEvent(e);
        } else {
            Message m;
            m.id = kTimerMessage;
            m.wParam = id;
            dispatch(m);
        }
    }
    if (host_ && !destroyed_) {
        host_->timersChanged();
    }
}

void Window::sendNotify(Control* sender, std::string type, std::uint64_t wParam,
                        std::int64_t lParam) {
    if (destroyed_) {
        return;
    }
    Notification n{std::move(type), sender, wParam, lParam};
    notify(n);
}

void Window::show(bool visible) {
    if (host_ && !destroyed_) {
        host_->show(visible);
    }
}

void Window::minimize() {
    if (host_ && !destroyed_) {
        host_->minimize();
    }
}

void Window::setTitle(const std::string& title) {
    if (host_ && !destroyed_) {
        host_->setTitle(title);
    }
}

// ---- 8. Input -----------------------------------------------------------------------

void Window::updateHot(Point p) {
    Control* now = findControlAt(p);
    if (now == hot_) {
        return;
    }
    if (Control* old = hot_) {
        hot_ = nullptr;
        Event e{EventType::MouseLeave, p};
        old->onEvent(e);
    }
    if (destroyed_) {
        return;
    }
    hot_ = now;
    if (now) {
        Event e{EventType::MouseEnter, p};
        now->onEvent(e);
    }
    if (host_ && !destroyed_) {
        host_->setCursor(hot_ ? hot_->cursor() : Cursor::Arrow);
        host_->setTooltip(hot_ ? hot_->toolTip() : std::string());
    }
}

void Window::mouseMove(Point p) {
    if (!isCreated()) {
        return;
    }
    lastMouse_ = p;
    if (captured_) {
        Event e{EventType::MouseMove, p};
        captured_->onEvent(e);
        return;
    }
    updateHot(p);
    if (hot_) {
        Event e{EventType::MouseMove, p};
        hot_->onEvent(e);
    }
}

void Window::mouseDown(Point p) {
    if (!isCreated()) {
        return;
    }
    setFocusVisible(false);
    mouseMove(p);
    Control* target = findControlAt(p);
    if (!target) {
        return;
    }
    if (target->acceptsFocus() && target->isEnabled()) {
        setFocus(target);
        if (destroyed_) {
            return;
        }
    }
    // The focus handlers may have hidden or removed the control.
    target = findControlAt(p);
    if (!target) {
        return;
    }
    captured_ = target;
    Event e{EventType::ButtonDown, p};
    target->onEvent(e);
}

void Window::mouseUp(Point p) {
    if (!isCreated()) {
        return;
    }
    lastMouse_ = p;
    if (Control* target = captured_) {
        captured_ = nullptr;
        Event e{EventType::ButtonUp, p};
        target->onEvent(e);  // may send "click"; `target` is not used afterwards
    }
    // A click handler may have run a modal loop in which the pointer moved or left.
    if (isCreated()) {
        updateHot(lastMouse_);
    }
}

void Window::mouseLeave() {
    if (!isCreated() || captured_) {
        return;
    }
    lastMouse_ = {-1, -1};
    if (Control* old = hot_) {
        hot_ = nullptr;
        Event e{EventType::MouseLeave};
        old->onEvent(e);
    }
    if (host_ && !destroyed_) {
        host_->setTooltip({});
        host_->setCursor(Cursor::Arrow);
    }
}

void Window::keyDown(std::uint32_t key, std::uint32_t modifiers) {
    if (isCreated()) {
        setFocusVisible(true);
    }
    Message m;
    m.id = kKeyDownMessage;
    m.wParam = key;
    m.lParam = modifiers;
    dispatch(m);
}

void Window::activeChanged(bool active) {
    if (!active && isCreated()) {
        // A press that began before the window lost the focus never completes.
        if (Control* target = captured_) {
            captured_ = nullptr;
            Event e{EventType::ButtonUp, Point{-1, -1}};
            target->onEvent(e);
        }
    }
}

void Window::moveFocus(bool backwards) {
    updateLayout();
    // The tab stops in document order, and where the focus sits among them (it may sit
    // on a control that is no stop any more, a disabled one for instance).
    std::vector<Control*> order;
    std::optional<std::size_t> at;
    std::optional<std::size_t> start;  // where the tab start's control sits among them
    bool focusIsStop = false;
    std::function<void(Control*, bool)> collect = [&](Control* c, bool reachable) {
        reachable = reachable && c->isVisible() && c->isEnabled();
        bool stop = reachable && c->isTabStop() && c->isMouseEnabled() && !c->pos().empty();
        if (c == focus_) {
            at = order.size();
            focusIsStop = stop;
        }
        if (c == tabStart_) {
            start = order.size();
        }
        if (stop) {
            order.push_back(c);
        }
        if (Container* box = c->asContainer()) {
            for (int i = 0; i < box->childCount(); ++i) {
                collect(box->childAt(i), reachable);
            }
        }
    };
    if (root_) {
        collect(root_.get(), true);
    }
    if (order.empty()) {
        return;
    }
    const std::size_t n = order.size();
    std::size_t next = 0;
    if (!at) {
        const std::size_t first = start.value_or(0);
        next = backwards ? (first + n - 1) % n : first % n;
    } else if (backwards) {
        next = (*at + n - 1) % n;
    } else {
        next = (*at + (focusIsStop ? 1 : 0)) % n;
    }
    setFocus(order[next]);
}

void Window::setFocusVisible(bool visible) {
    if (visible == focusVisible_) {
        return;
    }
    focusVisible_ = visible;
    if (focus_) {
        focus_->invalidate();
    }
}

}  // namespace kit
