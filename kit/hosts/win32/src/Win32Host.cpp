#include "hosts/Win32Host.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "hosts/WindowGeometry.h"
#include "kit/Control.h"
#include "kit/Event.h"
#include "kit/Frame.h"
#include "kit/Message.h"
#include "kit/Tooltip.h"

// Contents
//   1. Native state       the Win32 handles of one host
//   2. System helpers     text, DPI functions loaded at run time, input mapping
//   3. Showing frames     the kit's frame through a DIB section to UpdateLayeredWindow
//   4. Tooltips           a popup at the control under the pointer, kept on the work area
//   5. Window procedure   hit test, mouse, keys, focus, size, DPI, close, timers, wake
//   6. Win32Host          the kit::WindowHost side

namespace hosts {

namespace {

// Private messages of the window: the kit posted messages (Window::post), and the window
// needs painting. Each is posted at most once until it has been handled.
constexpr UINT kWakeMessage = WM_APP + 0x101;
constexpr UINT kPaintMessage = WM_APP + 0x102;

// Timer ids of the window: the kit's earliest timer, and the rest of the pointer before a
// tooltip shows.
constexpr UINT_PTR kKitTimer = 1;
constexpr UINT_PTR kTooltipTimer = 2;

// How long the pointer rests on a control before its tooltip shows.
constexpr UINT kTooltipDelayMs = 500;

// The program's icon group resource.
constexpr WORD kIconResource = 101;

std::wstring windowClassName = L"Vesk2KitWindow";
constexpr const wchar_t* kTooltipClassName = L"Vesk2KitTooltip";

}  // namespace

// ---- 1. Native state -------------------------------------------------------------------

struct Win32Host::Native {
    Win32Host* owner = nullptr;
    kit::Window* window = nullptr;
    HWND hwnd = nullptr;
    bool destroyed = false;  // the kit closed the window (or the host is going)
    bool running = false;
    bool wakePosted = false;
    bool paintPosted = false;
    bool painting = false;
    bool fullUpdate = true;  // the next frame goes to the screen whole
    bool minimized = false;
    bool tracking = false;  // TrackMouseEvent asked for WM_MOUSELEAVE
    bool moving = false;    // inside the system's move loop (the caption is dragged)
    bool shownOnce = false;
    int showCommand = SW_SHOWNORMAL;   // how the program was asked to show its window
    HMONITOR fittedMonitor = nullptr;  // the monitor the scale was last fitted to
    int announcedDpi = 0;              // the DPI of the last WM_DPICHANGED
    kit::Cursor cursor = kit::Cursor::Arrow;

    // The frame as the screen gets it: a top-down 32-bit DIB section in a memory DC.
    HDC memoryDc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    std::uint8_t* dibBits = nullptr;
    kit::Size dibSize;

    // The window's icons; destroyed here only when made from PNG images.
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool iconsOwned = false;

    // The tooltip: the hot control's text and the layered popup that shows the kit's
    // picture of it.
    std::string tooltip;
    HWND tip = nullptr;

    bool live() const { return window && hwnd && !destroyed; }
    void releaseDib();
    void releaseIcons();
};

void Win32Host::Native::releaseDib() {
    if (memoryDc) {
        if (previousBitmap) {
            SelectObject(memoryDc, previousBitmap);
        }
        DeleteDC(memoryDc);
    }
    if (dib) {
        DeleteObject(dib);
    }
    memoryDc = nullptr;
    dib = nullptr;
    previousBitmap = nullptr;
    dibBits = nullptr;
    dibSize = {};
}

void Win32Host::Native::releaseIcons() {
    if (iconsOwned) {
        if (bigIcon) {
            DestroyIcon(bigIcon);
        }
        if (smallIcon && smallIcon != bigIcon) {
            DestroyIcon(smallIcon);
        }
    }
    bigIcon = nullptr;
    smallIcon = nullptr;
    iconsOwned = false;
}

namespace {

// ---- 2. System helpers -----------------------------------------------------------------

// UTF-8 to UTF-16; invalid sequences become U+FFFD (texts shown, never paths).
std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(0, length)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            length);
    }
    return out;
}

// DPI functions newer than the oldest Windows we start on, looked up once.
struct DpiFunctions {
    using ForWindow = UINT(WINAPI*)(HWND);
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    ForWindow forWindow = nullptr;    // user32 GetDpiForWindow (Windows 10 1607)
    ForMonitor forMonitor = nullptr;  // shcore GetDpiForMonitor (Windows 8.1)

    DpiFunctions() {
        if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
            forWindow = reinterpret_cast<ForWindow>(
                reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
        }
        if (!forWindow) {
            // Loaded once and kept for the life of the process, as the function is.
            if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
                forMonitor = reinterpret_cast<ForMonitor>(
                    reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
            }
        }
    }
};

const DpiFunctions& dpiFunctions() {
    static const DpiFunctions functions;
    return functions;
}

// The DPI the window is drawn at: its monitor's for a per-monitor aware process (Windows
// answers 96 or the system DPI to the others), clamped to the kit's range.
int windowDpi(HWND hwnd) {
    int dpi = 0;
    const DpiFunctions& f = dpiFunctions();
    if (hwnd && f.forWindow) {
        dpi = static_cast<int>(f.forWindow(hwnd));
    }
    if (dpi <= 0 && f.forMonitor) {
        HMONITOR monitor = hwnd ? MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)
                                : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
        UINT x = 0;
        UINT y = 0;
        constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
        if (monitor && SUCCEEDED(f.forMonitor(monitor, kEffectiveDpi, &x, &y))) {
            dpi = static_cast<int>(x);
        }
    }
    if (dpi <= 0) {
        if (HDC screen = GetDC(nullptr)) {
            dpi = GetDeviceCaps(screen, LOGPIXELSX);
            ReleaseDC(nullptr, screen);
        }
    }
    if (dpi <= 0) {
        dpi = 96;
    }
    return std::clamp(dpi, kit::Window::kMinDpi, kit::Window::kMaxDpi);
}

// The kit's key codes are Windows' virtual keys; only the keys the kit knows go to it.
std::uint32_t keyCode(WPARAM vk) {
    switch (vk) {
        case VK_BACK:
        case VK_TAB:
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_SPACE:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_F4:
            return static_cast<std::uint32_t>(vk);
        default:
            break;
    }
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
        return static_cast<std::uint32_t>(vk);
    }
    return 0;
}

std::uint32_t keyModifiers() {
    std::uint32_t m = 0;
    if (GetKeyState(VK_SHIFT) < 0) {
        m |= kit::kModShift;
    }
    if (GetKeyState(VK_CONTROL) < 0) {
        m |= kit::kModControl;
    }
    if (GetKeyState(VK_MENU) < 0) {
        m |= kit::kModAlt;
    }
    return m;
}

kit::Point clientPoint(LPARAM lParam) {
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

void dispatchSize(Win32Host::Native* n, kit::SizeKind kind, kit::Size size) {
    kit::Message m;
    m.id = kit::kSizeMessage;
    m.wParam = static_cast<std::uint64_t>(kind);
    m.size = size;
    n->window->dispatch(m);
}

// ---- 3. Showing frames -----------------------------------------------------------------

bool ensureDib(Win32Host::Native* n, kit::Size size) {
    if (n->dib && n->dibSize == size) {
        return true;
    }
    n->releaseDib();
    n->memoryDc = CreateCompatibleDC(nullptr);
    if (!n->memoryDc) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height;  // top-down, as the kit's frame
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    n->dib = CreateDIBSection(n->memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!n->dib || !bits) {
        n->releaseDib();
        return false;
    }
    n->previousBitmap = SelectObject(n->memoryDc, n->dib);
    n->dibBits = static_cast<std::uint8_t*>(bits);
    n->dibSize = size;
    n->fullUpdate = true;
    return true;
}

// Renders what the kit has invalid and hands it to the screen: the whole frame after a
// new size (or a restore), else only the repainted rectangle.
void paint(Win32Host::Native* n) {
    n->paintPosted = false;
    if (!n->live() || n->painting) {
        return;
    }
    if (IsIconic(n->hwnd)) {
        n->fullUpdate = true;  // painted when restored
        return;
    }
    const bool dirty = !n->window->dirtyRect().empty();
    n->painting = true;
    const kit::Frame& frame = n->window->renderFrame();
    n->painting = false;
    if (!n->live() || !frame.bits || frame.bottomUp || frame.width <= 0 || frame.height <= 0) {
        return;
    }
    if (!ensureDib(n, {frame.width, frame.height})) {
        return;
    }
    if (!dirty && !n->fullUpdate) {
        return;
    }
    const int rowBytes = frame.width * 4;
    kit::Rect area{0, 0, frame.width, frame.height};
    if (!n->fullUpdate) {
        area = n->window->lastPaintRect().intersected(area);
    }
    if (area.empty()) {
        return;
    }
    for (int y = area.top; y < area.bottom; ++y) {
        std::memcpy(n->dibBits + static_cast<std::ptrdiff_t>(y) * rowBytes + area.left * 4,
                    frame.bits + static_cast<std::ptrdiff_t>(y) * frame.stride + area.left * 4,
                    static_cast<std::size_t>(area.width()) * 4);
    }
    GdiFlush();

    SIZE size{frame.width, frame.height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    RECT changed{area.left, area.top, area.right, area.bottom};
    UPDATELAYEREDWINDOWINFO info{};
    info.cbSize = sizeof(info);
    info.psize = &size;
    info.hdcSrc = n->memoryDc;
    info.pptSrc = &source;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    info.prcDirty = n->fullUpdate ? nullptr : &changed;
    if (UpdateLayeredWindowIndirect(n->hwnd, &info) ||
        UpdateLayeredWindow(n->hwnd, nullptr, nullptr, &size, n->memoryDc, &source, 0, &blend,
                            ULW_ALPHA)) {
        n->fullUpdate = false;
    }
}

void schedulePaint(Win32Host::Native* n) {
    if (n->hwnd && !n->paintPosted && PostMessageW(n->hwnd, kPaintMessage, 0, 0)) {
        n->paintPosted = true;
    }
}

// ---- 4. Tooltips -------------------------------------------------------------------------

void hideTooltip(Win32Host::Native* n) {
    if (n->hwnd) {
        KillTimer(n->hwnd, kTooltipTimer);
    }
    if (n->tip && IsWindowVisible(n->tip)) {
        ShowWindow(n->tip, SW_HIDE);
    }
}

LRESULT CALLBACK tooltipProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST:
            return HTTRANSPARENT;  // the pointer stays with the window below
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A memory DC with a top-down 32-bit DIB section selected, freed with the object.
struct FrameBitmap {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    std::uint8_t* bits = nullptr;

    explicit FrameBitmap(kit::Size size) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = size.width;
        info.bmiHeader.biHeight = -size.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
        if (bitmap && pixels) {
            previous = SelectObject(dc, bitmap);
            bits = static_cast<std::uint8_t*>(pixels);
        }
    }
    ~FrameBitmap() {
        if (previous) {
            SelectObject(dc, previous);
        }
        if (bitmap) {
            DeleteObject(bitmap);
        }
        if (dc) {
            DeleteDC(dc);
        }
    }
    FrameBitmap(const FrameBitmap&) = delete;
    FrameBitmap& operator=(const FrameBitmap&) = delete;
};

// Shows the hot control's tooltip below (or above) the control, at the pointer's column,
// inside the work area of the monitor under the pointer.
void showTooltip(Win32Host::Native* n) {
    kit::Control* control = n->live() ? n->window->hotControl() : nullptr;
    if (!control || n->tooltip.empty() || IsIconic(n->hwnd) || !IsWindowVisible(n->hwnd)) {
        return;
    }
    if (!n->tip) {
        n->tip = CreateWindowExW(
            WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTooltipClassName,
            L"", WS_POPUP, 0, 0, 0, 0, n->hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!n->tip) {
            return;
        }
    }
    // Drawn by the kit in the window's fonts: the system's tooltip font may lack the
    // glyphs of the texts (Chinese under Wine shows boxes).
    std::unique_ptr<kit::FrameBuffer> picture = kit::renderTooltip(*n->window, n->tooltip);
    const kit::Frame* frame = picture ? &picture->frame() : nullptr;
    if (!frame || !frame->bits || frame->bottomUp || frame->width <= 0 || frame->height <= 0) {
        return;
    }
    const kit::Size tipSize{frame->width, frame->height};
    FrameBitmap bitmap(tipSize);
    if (!bitmap.bits) {
        return;
    }
    for (int y = 0; y < frame->height; ++y) {
        std::memcpy(bitmap.bits + static_cast<std::ptrdiff_t>(y) * frame->width * 4,
                    frame->bits + static_cast<std::ptrdiff_t>(y) * frame->stride,
                    static_cast<std::size_t>(frame->width) * 4);
    }
    GdiFlush();

    POINT origin{0, 0};
    ClientToScreen(n->hwnd, &origin);
    const kit::Rect pos = control->pos();
    const kit::Rect anchor{origin.x + pos.left, origin.y + pos.top, origin.x + pos.right,
                           origin.y + pos.bottom};
    POINT pointer{0, 0};
    GetCursorPos(&pointer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST), &monitor)) {
        work = monitor.rcWork;
    }
    const kit::Point at = tooltipPosition(anchor, {pointer.x, pointer.y}, tipSize,
                                          {work.left, work.top, work.right, work.bottom});
    // Placed and sized first: a layered window's picture does not survive a resize.
    SetWindowPos(n->tip, HWND_TOPMOST, at.x, at.y, tipSize.width, tipSize.height, SWP_NOACTIVATE);
    POINT place{at.x, at.y};
    SIZE size{tipSize.width, tipSize.height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (UpdateLayeredWindow(n->tip, nullptr, &place, &size, bitmap.dc, &source, 0, &blend,
                            ULW_ALPHA)) {
        ShowWindow(n->tip, SW_SHOWNOACTIVATE);
    }
}

// ---- 5. Window procedure ---------------------------------------------------------------

// The monitor's DPI, or its work area, changed, or the window is on another monitor: the
// kit takes the monitor's scale, or a smaller one at which the window fits the work area,
// and the window its layout's size at that scale.
void fitToMonitor(Win32Host::Native* n) {
    n->fittedMonitor = MonitorFromWindow(n->hwnd, MONITOR_DEFAULTTONEAREST);
    n->window->fitToScreen();
}

// The window landed on another monitor without a change of DPI (which WM_DPICHANGED
// announces): its work area may be smaller or larger.
void refitOnMonitorChange(Win32Host::Native* n) {
    if (n->live() && !n->moving && !IsIconic(n->hwnd) &&
        MonitorFromWindow(n->hwnd, MONITOR_DEFAULTTONEAREST) != n->fittedMonitor) {
        fitToMonitor(n);
    }
}

// WM_DPICHANGED: the window takes the place Windows suggests, and its size for the new
// monitor.
void onDpiChanged(Win32Host::Native* n, int dpi, const RECT* suggested) {
    n->announcedDpi = dpi;
    if (suggested) {
        SetWindowPos(n->hwnd, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (n->live()) {
        fitToMonitor(n);
    }
}

LRESULT handleMessage(Win32Host::Native* n, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kPaintMessage:
            paint(n);
            return 0;
        case kWakeMessage:
            n->wakePosted = false;
            if (n->live()) {
                n->window->dispatchPosted();
            }
            return 0;
        case WM_TIMER:
            if (wParam == kKitTimer) {
                KillTimer(hwnd, kKitTimer);
                if (n->live()) {
                    n->window->fireTimers(n->owner->nowMs());
                    n->owner->timersChanged();
                }
                return 0;
            }
            if (wParam == kTooltipTimer) {
                KillTimer(hwnd, kTooltipTimer);
                showTooltip(n);
                return 0;
            }
            break;
        case WM_NCHITTEST: {
            if (!n->live()) {
                break;
            }
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd, &p);
            return n->window->hitTest({p.x, p.y}) == kit::HitArea::Caption ? HTCAPTION : HTCLIENT;
        }
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
            hideTooltip(n);
            break;
        case WM_NCLBUTTONDBLCLK:
            if (wParam == HTCAPTION) {
                return 0;  // a fixed-size window: no maximising by the caption
            }
            break;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_MAXIMIZE || (wParam & 0xFFF0) == SC_SIZE) {
                return 0;
            }
            break;
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) {
                SetCursor(
                    LoadCursorW(nullptr, n->cursor == kit::Cursor::Hand ? IDC_HAND : IDC_ARROW));
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            if (!n->tracking) {
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
                n->tracking = TrackMouseEvent(&track) != FALSE;
            }
            if (n->live()) {
                n->window->mouseMove(clientPoint(lParam));
            }
            return 0;
        case WM_MOUSELEAVE:
            n->tracking = false;
            hideTooltip(n);
            if (n->live()) {
                n->window->mouseLeave();
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:  // the second press of a double click is a press too
            hideTooltip(n);
            SetCapture(hwnd);
            if (n->live()) {
                n->window->mouseDown(clientPoint(lParam));
            }
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == hwnd) {
                ReleaseCapture();
            }
            if (n->live()) {
                n->window->mouseUp(clientPoint(lParam));
            }
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            hideTooltip(n);
            const std::uint32_t key = keyCode(wParam);
            if (n->live() && key != 0) {
                n->window->keyDown(key, keyModifiers());
                if (message == WM_KEYDOWN) {
                    return 0;
                }
            }
            // System keys keep their system meaning too (Alt+F4, Alt+Space).
            if (!IsWindow(hwnd)) {
                return 0;
            }
            break;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (message == WM_KILLFOCUS) {
                hideTooltip(n);
            }
            if (n->live()) {
                n->window->activeChanged(message == WM_SETFOCUS);
            }
            return 0;
        case WM_ENABLE:
            // A modal dialog took the window: no control stays hot behind it.
            if (!wParam) {
                hideTooltip(n);
                if (n->live()) {
                    n->window->mouseLeave();
                }
            }
            break;
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (n->live() && (pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
                if (pos->flags & SWP_HIDEWINDOW) {
                    hideTooltip(n);
                }
                kit::Message m;
                m.id = kit::kShowMessage;
                m.wParam = (pos->flags & SWP_SHOWWINDOW) ? 1 : 0;
                n->window->dispatch(m);
                if (!IsWindow(hwnd)) {
                    return 0;
                }
            }
            if (!(pos->flags & SWP_NOMOVE)) {
                refitOnMonitorChange(n);  // moved by the keyboard or by another program
            }
            break;  // DefWindowProc sends WM_SIZE and WM_MOVE
        }
        case WM_ENTERSIZEMOVE:
            n->moving = true;
            break;
        case WM_EXITSIZEMOVE:
            n->moving = false;
            refitOnMonitorChange(n);  // dragged onto another monitor
            break;
        case WM_DISPLAYCHANGE:
            if (n->live()) {
                fitToMonitor(n);
            }
            break;
        case WM_SETTINGCHANGE:
            if (wParam == SPI_SETWORKAREA && n->live()) {
                fitToMonitor(n);  // a task bar appeared, moved or grew
            }
            break;
        case WM_SIZE:
            if (!n->live()) {
                break;
            }
            if (wParam == SIZE_MINIMIZED) {
                if (!n->minimized) {
                    n->minimized = true;
                    hideTooltip(n);
                    dispatchSize(n, kit::SizeKind::Minimized, n->window->clientSize());
                }
            } else if (n->minimized) {
                n->minimized = false;
                n->fullUpdate = true;
                dispatchSize(n, kit::SizeKind::Restored, n->window->clientSize());
                schedulePaint(n);
            }
            return 0;
        case WM_DPICHANGED:
            if (n->live()) {
                onDpiChanged(n, LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            }
            return 0;
        case WM_CLOSE:
            if (n->live()) {
                kit::Message m;
                m.id = kit::kCloseMessage;
                n->window->dispatch(m);  // the kit destroys the window unless this is refused
            }
            return 0;  // never destroyed by the system's default
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            ValidateRect(hwnd, nullptr);  // the layered frame is shown by paint()
            return 0;
        case WM_DESTROY:
            KillTimer(hwnd, kKitTimer);
            KillTimer(hwnd, kTooltipTimer);
            if (n->tip) {
                HWND tip = n->tip;
                n->tip = nullptr;
                DestroyWindow(tip);
            }
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            n->hwnd = nullptr;
            n->tracking = false;
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* n = static_cast<Win32Host::Native*>(create->lpCreateParams);
        n->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(n));
    }
    auto* n = reinterpret_cast<Win32Host::Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!n) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return handleMessage(n, hwnd, message, wParam, lParam);
}

}  // namespace

// ---- 6. Win32Host ------------------------------------------------------------------------

namespace {
// Whether the classes are registered; setApplicationId() is too late afterwards.
bool classesRegistered = false;
}  // namespace

bool Win32Host::initialise() {
    static const bool ok = [] {
        HINSTANCE module = GetModuleHandleW(nullptr);
        WNDCLASSEXW main{};
        main.cbSize = sizeof(main);
        main.style = CS_DBLCLKS;
        main.lpfnWndProc = windowProcedure;
        main.hInstance = module;
        main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        main.lpszClassName = windowClassName.c_str();
        WNDCLASSEXW tip{};
        tip.cbSize = sizeof(tip);
        tip.style = CS_DROPSHADOW;
        tip.lpfnWndProc = tooltipProcedure;
        tip.hInstance = module;
        tip.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        tip.lpszClassName = kTooltipClassName;
        // A class registered before (by another host of this process) is accepted.
        auto registered = [](const WNDCLASSEXW& c) {
            return RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        };
        classesRegistered = registered(main) && registered(tip);
        return classesRegistered;
    }();
    return ok;
}

void Win32Host::setApplicationId(const std::string& id) {
    if (!classesRegistered && !id.empty()) {
        windowClassName = wide(id);
    }
}

void Win32Host::showMessageBox(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

Win32Host::Win32Host() : native_(std::make_unique<Native>()) {
    native_->owner = this;
}

Win32Host::~Win32Host() {
    Native* n = native_.get();
    n->destroyed = true;
    if (n->hwnd) {
        DestroyWindow(n->hwnd);  // the tooltip goes with it
    }
    n->releaseDib();
    n->releaseIcons();
}

kit::Window* Win32Host::window() const {
    return native_->window;
}

void* Win32Host::nativeWindow() const {
    return native_->live() ? native_->hwnd : nullptr;
}

bool Win32Host::open(kit::Window& window, kit::LoadError* error) {
    Native* n = native_.get();
    if (n->window || n->hwnd || !initialise()) {
        if (error) {
            *error = kit::LoadError{n->window || n->hwnd ? "this host already shows a window"
                                                         : "no desktop to open a window on"};
        }
        return false;
    }
    // A popup without a system frame: the window draws its own title bar. The system
    // menu and the minimise box give the taskbar button its usual commands.
    HWND hwnd =
        CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, windowClassName.c_str(), L"",
                        WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                        0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), n);
    if (!hwnd) {
        if (error) {
            *error = kit::LoadError{"the window could not be created (error " +
                                    std::to_string(GetLastError()) + ")"};
        }
        return false;
    }
    n->window = &window;
    if (!window.create(*this, error)) {
        n->window = nullptr;
        n->destroyed = true;
        DestroyWindow(hwnd);
        n->destroyed = false;
        return false;
    }
    return true;
}

void Win32Host::centre() {
    Native* n = native_.get();
    if (!n->live() || IsIconic(n->hwnd)) {
        return;
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    RECT frame;
    if (!GetMonitorInfoW(MonitorFromWindow(n->hwnd, MONITOR_DEFAULTTONEAREST), &monitor) ||
        !GetWindowRect(n->hwnd, &frame)) {
        return;
    }
    const RECT& work = monitor.rcWork;
    const int w = frame.right - frame.left;
    const int h = frame.bottom - frame.top;
    SetWindowPos(n->hwnd, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Host::run() {
    Native* n = native_.get();
    if (!n->live()) {
        return;
    }
    n->running = true;
    MSG message;
    // The window's end leaves the loop (no WM_QUIT, which would also end a later
    // message box or a modal loop of someone else's).
    while (n->hwnd && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    n->running = false;
}

kit::Point Win32Host::position() const {
    RECT r{};
    if (native_->hwnd && GetWindowRect(native_->hwnd, &r)) {
        return {r.left, r.top};
    }
    return {};
}

void Win32Host::invalidate(const kit::Rect&) {
    schedulePaint(native_.get());
}

void Win32Host::resize(kit::Size size) {
    Native* n = native_.get();
    if (!n->hwnd) {
        return;
    }
    const int w = std::max(0, size.width);
    const int h = std::max(0, size.height);
    if (IsIconic(n->hwnd)) {
        // A minimised window keeps its size for the restore.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (GetWindowPlacement(n->hwnd, &placement)) {
            placement.rcNormalPosition.right = placement.rcNormalPosition.left + w;
            placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + h;
            placement.showCmd = SW_SHOWMINNOACTIVE;
            SetWindowPlacement(n->hwnd, &placement);
        }
    } else {
        SetWindowPos(n->hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    schedulePaint(n);
    if (n->live() && n->window->isCreated()) {
        // As a native resize would, tell the window its new size.
        dispatchSize(n, IsIconic(n->hwnd) ? kit::SizeKind::Minimized : kit::SizeKind::Restored,
                     size);
    }
}

void Win32Host::wake() {
    Native* n = native_.get();
    if (n->hwnd && !n->wakePosted && PostMessageW(n->hwnd, kWakeMessage, 0, 0)) {
        n->wakePosted = true;
    }
}

void Win32Host::timersChanged() {
    Native* n = native_.get();
    if (!n->hwnd) {
        return;
    }
    KillTimer(n->hwnd, kKitTimer);
    if (!n->live()) {
        return;
    }
    std::optional<std::uint64_t> due = n->window->nextTimerDue();
    if (!due) {
        return;
    }
    const std::uint64_t now = nowMs();
    const std::uint64_t delay = *due > now ? *due - now : 0;
    SetTimer(
        n->hwnd, kKitTimer,
        static_cast<UINT>(std::clamp<std::uint64_t>(delay, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM)),
        nullptr);
}

int Win32Host::displayDpi() const {
    // The DPI Windows announced last is the window's monitor's (and what a process that
    // is not aware of DPI, as under Wine, cannot ask for).
    const int announced = native_->announcedDpi;
    return announced > 0 ? std::clamp(announced, kit::Window::kMinDpi, kit::Window::kMaxDpi)
                         : windowDpi(native_->hwnd);
}

kit::Size Win32Host::workArea() const {
    Native* n = native_.get();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    HMONITOR handle = n->hwnd ? MonitorFromWindow(n->hwnd, MONITOR_DEFAULTTONEAREST)
                              : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (!handle || !GetMonitorInfoW(handle, &monitor)) {
        return {};
    }
    n->fittedMonitor = handle;
    return {monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top};
}

std::uint64_t Win32Host::nowMs() const {
    return GetTickCount64();
}

void Win32Host::setCursor(kit::Cursor cursor) {
    Native* n = native_.get();
    if (cursor == n->cursor) {
        return;
    }
    n->cursor = cursor;
    // The new shape shows at once when the pointer is over the window; otherwise
    // WM_SETCURSOR sets it when the pointer arrives.
    POINT p;
    if (n->hwnd && GetCursorPos(&p) && WindowFromPoint(p) == n->hwnd) {
        SetCursor(LoadCursorW(nullptr, cursor == kit::Cursor::Hand ? IDC_HAND : IDC_ARROW));
    }
}

void Win32Host::setTooltip(const std::string& text) {
    // The kit calls this whenever another control becomes hot: the tooltip of the old one
    // goes, the new one's shows once the pointer has rested on it.
    Native* n = native_.get();
    hideTooltip(n);
    n->tooltip = text;
    if (!text.empty() && n->live()) {
        SetTimer(n->hwnd, kTooltipTimer, kTooltipDelayMs, nullptr);
    }
}

void Win32Host::setTitle(const std::string& title) {
    if (native_->hwnd) {
        SetWindowTextW(native_->hwnd, wide(title).c_str());
    }
}

namespace {

// The image of `images` for an icon of `wanted` pixels: the smallest at least that large,
// else the largest; made into an icon of exactly that size. Null when none decodes.
HICON iconFromImages(std::span<const kit::IconImage> images, int wanted) {
    std::vector<const kit::IconImage*> order;
    for (const kit::IconImage& image : images) {
        if (!image.png.empty()) {
            order.push_back(&image);
        }
    }
    std::stable_sort(order.begin(), order.end(), [wanted](const auto* a, const auto* b) {
        const bool aFits = a->size >= wanted;
        const bool bFits = b->size >= wanted;
        if (aFits != bFits) {
            return aFits;
        }
        return aFits ? a->size < b->size : a->size > b->size;
    });
    for (const kit::IconImage* image : order) {
        // PNG-compressed icon images are what icon resources hold since Windows Vista.
        constexpr DWORD kIconFormatVersion = 0x00030000;
        HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(image->png.data()),
                                              static_cast<DWORD>(image->png.size()), TRUE,
                                              kIconFormatVersion, wanted, wanted, LR_DEFAULTCOLOR);
        if (icon) {
            return icon;
        }
    }
    return nullptr;
}

}  // namespace

void Win32Host::setIcon(std::span<const kit::IconImage> images) {
    Native* n = native_.get();
    if (!n->hwnd) {
        return;
    }
    const int big = GetSystemMetrics(SM_CXICON);
    const int small = GetSystemMetrics(SM_CXSMICON);
    HINSTANCE module = GetModuleHandleW(nullptr);
    HICON bigIcon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, big, big, LR_SHARED));
    HICON smallIcon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, small, small, LR_SHARED));
    bool owned = false;
    if (!bigIcon && !smallIcon) {
        bigIcon = iconFromImages(images, big);
        smallIcon = iconFromImages(images, small);
        owned = true;
    }
    SendMessageW(n->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    SendMessageW(n->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    n->releaseIcons();  // the window no longer uses the previous ones
    n->bigIcon = bigIcon;
    n->smallIcon = smallIcon;
    n->iconsOwned = owned;
}

void Win32Host::show(bool visible) {
    Native* n = native_.get();
    if (!n->hwnd) {
        return;
    }
    if (visible) {
        // A layered window shows nothing before its first frame: paint it first.
        paint(n);
        if (n->hwnd) {
            const int command = n->shownOnce ? SW_SHOW : firstShowCommand(n->showCommand);
            n->shownOnce = true;
            ShowWindow(n->hwnd, command);
        }
    } else {
        hideTooltip(n);
        ShowWindow(n->hwnd, SW_HIDE);
    }
}

int Win32Host::firstShowCommand(int startCommand) {
    switch (startCommand) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            return SW_SHOWMINNOACTIVE;  // minimised, the active window stays active
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            return SW_SHOWNOACTIVATE;
        default:
            // Normal, default and maximised (the window has one size), and hidden: a
            // window that never shows would hold the instance lock with no way to close it.
            return SW_SHOW;
    }
}

void Win32Host::setShowCommand(int command) {
    native_->showCommand = command;
}

void Win32Host::present() {
    Native* n = native_.get();
    if (!n->live() || !IsWindowVisible(n->hwnd)) {
        return;
    }
    // While a modal dialog of the window runs, the window is disabled and the dialog is the
    // one to come forward. Asked first: restoring activates the window itself.
    const HWND target = GetLastActivePopup(n->hwnd);
    if (IsIconic(n->hwnd)) {
        ShowWindow(n->hwnd, SW_RESTORE);
    }
    SetForegroundWindow(target);
}

void Win32Host::minimize() {
    if (native_->hwnd) {
        ShowWindow(native_->hwnd, SW_MINIMIZE);
    }
}

bool Win32Host::isMinimized() const {
    return native_->hwnd && IsIconic(native_->hwnd);
}

bool Win32Host::isVisible() const {
    return native_->hwnd && IsWindowVisible(native_->hwnd);
}

void Win32Host::destroy() {
    Native* n = native_.get();
    n->destroyed = true;
    hideTooltip(n);
    if (n->hwnd) {
        DestroyWindow(n->hwnd);  // run() ends with it
    }
}

}  // namespace hosts
