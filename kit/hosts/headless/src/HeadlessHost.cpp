/*
 * Drives a kit::Window with no display. Each input call reaches the window only while it is live
 * (set and not destroyed), then pumps posted messages if the window called wake(). Time is the
 * counter now_, moved only by advance(). Window-manager events are made into kit messages
 * dispatched straight to the window. destroy() only marks the host, after which input calls do
 * nothing.
 */
#include "hosts/HeadlessHost.h"

#include "kit/Frame.h"
#include "kit/Graphics.h"
#include "kit/Message.h"
#include "platform/DurableFile.h"

namespace hosts {

bool HeadlessHost::open(kit::Window& window, kit::LoadError* error) {
    if (window_) {
        if (error) {
            *error = kit::LoadError{"this host already shows a window"};
        }
        return false;
    }
    // Set before create() so callbacks made during creation find the window; cleared again when
    // creation fails.
    window_ = &window;
    if (!window.create(*this, error)) {
        window_ = nullptr;
        return false;
    }
    pump();
    return true;
}

const kit::Frame& HeadlessHost::render() {
    // Returned when no window was ever opened; after destroy() the window's last frame comes back
    // unrendered.
    static const kit::Frame kNoFrame;
    if (!live()) {
        return window_ ? window_->frame() : kNoFrame;
    }
    // A frame counts as shown only when something was invalid or no frame existed yet, and
    // rendering produced bits.
    bool dirty = !window_->dirtyRect().empty() || window_->frame().bits == nullptr;
    const kit::Frame& frame = window_->renderFrame();
    if (dirty && frame.bits) {
        ++framesShown_;
    }
    pump();
    return frame;
}

bool HeadlessHost::savePng(const std::filesystem::path& path) {
    const kit::Frame& frame = render();
    std::optional<std::string> png = kit::graphics().encodePng(frame);
    if (!png) {
        return false;
    }
    // The old picture or the new one, never half of one.
    return platform::replaceFileAtomically(path, *png);
}

void HeadlessHost::mouseMove(int x, int y) {
    if (live()) {
        window_->mouseMove({x, y});
        pump();
    }
}

void HeadlessHost::mouseDown(int x, int y) {
    if (live()) {
        window_->mouseDown({x, y});
        pump();
    }
}

void HeadlessHost::mouseUp(int x, int y) {
    if (live()) {
        window_->mouseUp({x, y});
        pump();
    }
}

// Each step checks live(), so if the press destroys the window the release does nothing.
void HeadlessHost::click(int x, int y) {
    mouseMove(x, y);
    mouseDown(x, y);
    mouseUp(x, y);
}

void HeadlessHost::mouseLeave() {
    if (live()) {
        window_->mouseLeave();
        pump();
    }
}

void HeadlessHost::key(std::uint32_t key, std::uint32_t modifiers) {
    if (live()) {
        window_->keyDown(key, modifiers);
        pump();
    }
}

void HeadlessHost::setActive(bool active) {
    if (live()) {
        window_->activeChanged(active);
        pump();
    }
}

void HeadlessHost::requestClose() {
    if (live()) {
        kit::Message m;
        m.id = kit::kCloseMessage;
        window_->dispatch(m);
        pump();
    }
}

void HeadlessHost::restore() {
    if (!live() || !minimized_) {
        return;
    }
    minimized_ = false;
    kit::Message size;
    size.id = kit::kSizeMessage;
    size.wParam = static_cast<std::uint64_t>(kit::SizeKind::Restored);
    size.size = size_;
    window_->dispatch(size);
    // The size handler may have destroyed the window, so the show message goes only to a live one.
    if (live()) {
        kit::Message shown;
        shown.id = kit::kShowMessage;
        shown.wParam = 1;
        window_->dispatch(shown);
    }
    pump();
}

void HeadlessHost::advance(std::uint64_t ms) {
    std::uint64_t target = now_ + ms;
    while (live()) {
        // Fires one due time per iteration. For example, with now 1000 and advance(3000), timers
        // due at 1500 and 3500 fire at those times, and a timer re-armed within 4000 fires again.
        // Afterwards now is 4000.
        std::optional<std::uint64_t> due = window_->nextTimerDue();
        if (!due || *due > target) {
            break;
        }
        // An overdue timer fires at the current time instead of moving time backwards.
        now_ = std::max(now_, *due);
        window_->fireTimers(now_);
        pump();
    }
    now_ = target;
    pump();
}

void HeadlessHost::pump() {
    // Bounded: a handler that posts a message for every message it gets cannot hang us.
    for (int round = 0; round < 64 && wakeRequested_ && live(); ++round) {
        // Cleared before dispatching, so a wake() from a handler earns another round.
        wakeRequested_ = false;
        window_->dispatchPosted();
    }
}

void HeadlessHost::invalidate(const kit::Rect&) {}

void HeadlessHost::resize(kit::Size size) {
    size_ = size;
    // The size is always recorded; only a created window hears about it.
    if (live() && window_->isCreated()) {
        kit::Message m;
        m.id = kit::kSizeMessage;
        m.wParam = static_cast<std::uint64_t>(minimized_ ? kit::SizeKind::Minimized
                                                         : kit::SizeKind::Restored);
        m.size = size;
        window_->dispatch(m);
    }
}

void HeadlessHost::show(bool visible) {
    if (!live() || visible == visible_) {
        return;
    }
    visible_ = visible;
    kit::Message m;
    m.id = kit::kShowMessage;
    m.wParam = visible ? 1 : 0;
    window_->dispatch(m);
}

void HeadlessHost::minimize() {
    if (!live() || minimized_) {
        return;
    }
    minimized_ = true;
    kit::Message m;
    m.id = kit::kSizeMessage;
    m.wParam = static_cast<std::uint64_t>(kit::SizeKind::Minimized);
    m.size = size_;
    window_->dispatch(m);
}

void HeadlessHost::destroy() {
    // The window pointer is kept, so render() still returns its last frame.
    destroyed_ = true;
    visible_ = false;
}

}  // namespace hosts
