/*
 * Drives the Win32 host end to end with real windows and reads the results back from the screen. A
 * skin archive is built in memory, and TestWindow records notifications, sizes, keys, shows and
 * layered paints as strings. Shown opens that window in a Win32Host. The tests send or inject
 * mouse and key input, sample screen pixels with GetPixel, and run timers, posted messages and the
 * close path through host.run(). They also change the DPI with WM_DPICHANGED and check centring,
 * show commands, minimising, tooltips, icons and the message box. Every test skips when the
 * process cannot create a window, and asynchronous effects are awaited with pumpEventsUntil.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hosts/EventPump.h"
#include "hosts/Win32Host.h"
#include "kit/Control.h"
#include "kit/Frame.h"
#include "kit/Graphics.h"
#include "kit/Message.h"
#include "kit/Notification.h"
#include "kit/Skin.h"
#include "kit/Tooltip.h"
#include "kit/Values.h"
#include "kit/Window.h"

namespace {

// ---- Fixtures ------------------------------------------------------------------------------

// A zip archive of stored (uncompressed) entries, enough for a test skin.
std::vector<std::uint8_t> storedZip(const std::map<std::string, std::string>& files) {
    // Local headers and their data go into `out`. Directory entries gather separately and are
    // appended after the last file, since the end record needs the directory's offset and size.
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> directory;
    // Both writers are little-endian; put32 is two put16 calls, low half first.
    auto put16 = [](std::vector<std::uint8_t>& v, unsigned x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    auto put32 = [&](std::vector<std::uint8_t>& v, unsigned long x) {
        put16(v, static_cast<unsigned>(x & 0xFFFF));
        put16(v, static_cast<unsigned>(x >> 16));
    };
    // A std::map walks names in sorted order and cannot hold a name twice, so entries and
    // directory follow that order.
    for (const auto& [name, data] : files) {
        const unsigned long crc =
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        // The offset of this entry's local header, written into its directory entry below.
        const unsigned long offset = out.size();
        put32(out, 0x04034b50);
        for (unsigned x : {20u, 0x800u, 0u, 0u, 0u}) {  // version, UTF-8 names, stored, time
            put16(out, x);
        }
        put32(out, crc);
        put32(out, data.size());
        put32(out, data.size());
        put16(out, static_cast<unsigned>(name.size()));
        put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());

        put32(directory, 0x02014b50);
        // Version made by and version needed are both 20, then the UTF-8 flag, the stored method
        // and a zero time and date.
        for (unsigned x : {20u, 20u, 0x800u, 0u, 0u, 0u}) {
            put16(directory, x);
        }
        put32(directory, crc);
        put32(directory, data.size());
        put32(directory, data.size());
        put16(directory, static_cast<unsigned>(name.size()));
        for (int i = 0; i < 4; ++i) {
            put16(directory, 0);  // extra, comment, disk, internal attributes
        }
        // Zero external attributes; the entry's local header offset follows.
        put32(directory, 0);
        put32(directory, offset);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    // The directory begins right after the last local entry.
    const unsigned long directoryOffset = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The entries on this disk and the entries in all are both the number of files.
    put16(out, static_cast<unsigned>(files.size()));
    put16(out, static_cast<unsigned>(files.size()));
    put32(out, directory.size());
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

// A 200 x 100 window: a 40-pixel caption holding a red close button at its right end, and
// a green "ok" button (with the hand cursor) below.
const char* kLayout =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Window size=\"200,100\" caption=\"0,0,0,40\" layered=\"true\">"
    "<VerticalLayout bkcolor=\"#FF3366CC\">"
    "<HorizontalLayout name=\"bar\" height=\"40\"><Control/>"
    "<Button name=\"closebtn\" width=\"30\" bkcolor=\"#FFFF0000\"/></HorizontalLayout>"
    "<Button name=\"ok\" bkcolor=\"#FF00FF00\" cursor=\"hand\"/>"
    "</VerticalLayout></Window>";

// Records what the host delivers as comparable strings. Notifications are stored as "type:sender".
// Sizes, keys and shows are stored in trace, for example "size:1:200x100".
class TestWindow : public kit::Window {
public:
    explicit TestWindow(kit::Skin& skin) : Window(skin) {}
    std::string skinFile() const override { return "Layout.xml"; }
    void notify(kit::Notification& n) override {
        // A notification without a sender records an empty name after the colon.
        notifications.push_back(n.type + ":" + (n.sender ? n.sender->name() : ""));
    }
    // Returns false, so the recording does not claim the message.
    bool onSize(kit::Message& m) override {
        trace.push_back("size:" + std::to_string(m.wParam) + ":" + std::to_string(m.size.width) +
                        "x" + std::to_string(m.size.height));
        return false;
    }
    bool onKeyDown(kit::Message& m) override {
        trace.push_back("keydown:" + std::to_string(m.wParam) + ":" + std::to_string(m.lParam));
        return false;
    }
    // Counts layered paints and keeps the last repaint rectangle, then lets the test's hook
    // decide. Without a hook the message counts as unhandled.
    bool handleCustomMessage(kit::Message& m) override {
        if (m.id == kit::kLayeredPaintMessage) {
            ++frames;
            lastPaint = *m.paintRect;
        } else if (m.id == kit::kShowMessage) {
            trace.push_back("show:" + std::to_string(m.wParam));
        }
        return custom && custom(m);
    }
    // Set when the kit delivers its last message; the closing test checks it after run() returns.
    void onFinalMessage() override { finalMessage = true; }

    std::vector<std::string> notifications;
    std::vector<std::string> trace;
    // Installed per test, for example to alter a frame's pixels before it is shown or to drive
    // timers and closing.
    std::function<bool(kit::Message&)> custom;
    int frames = 0;
    kit::Rect lastPaint;
    bool finalMessage = false;
};

// Whether this process can open windows at all (Wine without a display cannot).
bool haveDesktop() {
    // The probe runs once per process; later calls reuse the stored result.
    static const bool have = [] {
        HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        if (probe) {
            DestroyWindow(probe);
        }
        return probe != nullptr;
    }();
    return have;
}

// Expands to an if statement that skips by returning from the test, so it belongs at the top of a
// test body.
#define REQUIRE_DESKTOP()                                  \
    if (!haveDesktop()) {                                  \
        GTEST_SKIP() << "no display for Windows' windows"; \
    }

// Returns true once `done` holds. It returns false when the limit passes first, and the quit test
// also expects false when a quit message arrives.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return hosts::pumpEventsUntil(done, limit);
}

// Member order matters. The skin opens from `bytes` and the window refers to `*skin`, so both must
// exist first. The host is destroyed before the window, the skin and the archive.
struct Shown {
    std::vector<std::uint8_t> bytes = storedZip({{"Layout.xml", kLayout}});
    std::unique_ptr<kit::Skin> skin = kit::Skin::open(bytes);
    TestWindow window{*skin};
    hosts::Win32Host host;
    HWND hwnd = nullptr;

    // Opens the window without showing it. A failed open reports the load error's description but
    // still stores the handle the host returns.
    Shown() {
        kit::LoadError error;
        EXPECT_TRUE(host.open(window, &error)) << error.describe();
        hwnd = static_cast<HWND>(host.nativeWindow());
    }
    void moveTo(int x, int y) {
        // Moves without resizing: SWP_NOSIZE makes the 0, 0 size irrelevant.
        SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Input as the system delivers it, in client pixels.
    void send(UINT message, int x, int y, WPARAM wParam = 0) {
        // SendMessageW runs the window procedure on this thread before returning, so the kit's
        // reaction is visible right after each call.
        SendMessageW(hwnd, message, wParam, MAKELPARAM(x, y));
    }
    // The move comes first so the kit has the control under the pointer before the press.
    void click(int x, int y) {
        send(WM_MOUSEMOVE, x, y);
        send(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        send(WM_LBUTTONUP, x, y);
    }
    RECT rect() const {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
};

// The screen's pixel at (x, y) as 0xRRGGBB.
std::uint32_t screenPixel(int x, int y) {
    // Reads what the screen shows, so callers poll with spinUntil until a layered frame has
    // actually arrived.
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// A plain opaque magenta window covering the top-left of the screen: the desktop that
// transparent pixels of a layered window must show.
struct Backdrop {
    HWND hwnd = nullptr;
    // Initialised before the constructor body, which uses it as the class background. It is
    // deleted last, after the class is unregistered.
    HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0x00, 0xFF));
    Backdrop() {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hbrBackground = brush;
        c.lpszClassName = L"Vesk2TestBackdrop";
        RegisterClassW(&c);
        // Covers screen pixels 0..600 x 0..400. This takes in the whole 200 x 100 test window
        // moved to (50, 50), which occupies 50..250 x 50..150.
        hwnd = CreateWindowExW(WS_EX_NOACTIVATE, L"Vesk2TestBackdrop", L"", WS_POPUP, 0, 0, 600,
                               400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Together with WS_EX_NOACTIVATE, this shows the backdrop without taking the foreground.
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        UpdateWindow(hwnd);
    }
    ~Backdrop() {
        DestroyWindow(hwnd);
        // Unregistering lets a later Backdrop register the same class name again.
        UnregisterClassW(L"Vesk2TestBackdrop", GetModuleHandleW(nullptr));
        DeleteObject(brush);
    }
};

// ---- Showing the frame ----------------------------------------------------------------------

TEST(Win32HostTest, LayeredWindowShowsTheFramesPerPixelAlpha) {
    REQUIRE_DESKTOP();
    Backdrop backdrop;
    // Waits for the backdrop's magenta to reach the screen before anything is measured against it.
    ASSERT_TRUE(spinUntil([] { return screenPixel(300, 300) == 0xFF00FF; }));

    const auto started = std::chrono::steady_clock::now();
    Shown s;
    // The hook clears an 8-pixel triangle in the top-left and bottom-right corners, as the
    // program's corner mask does, and halves a square's alpha.
    s.window.custom = [](kit::Message& m) {
        if (m.id != kit::kLayeredPaintMessage) {
            return false;
        }
        kit::Frame& f = *m.frame;
        // x + y < 8 gives rows of 8, 7, ... 1 pixels, a triangle of 36. The second memset mirrors
        // it from the bottom-right using height - 1 - y and width - 1 - x. Zeroing all four bytes
        // makes a fully transparent premultiplied pixel.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x + y < 8; ++x) {
                std::memset(f.bits + y * f.stride + x * 4, 0, 4);
                std::memset(f.bits + (f.height - 1 - y) * f.stride + (f.width - 1 - x) * 4, 0, 4);
            }
        }
        // A 10 x 10 square at client 10..19 x 80..89, inside the ok button. Halving every channel
        // keeps it premultiplied: green 255 with alpha 255 becomes 127 with alpha 127.
        for (int y = 80; y < 90; ++y) {
            for (int x = 10; x < 20; ++x) {
                std::uint8_t* p = f.bits + y * f.stride + x * 4;
                for (int i = 0; i < 4; ++i) {
                    p[i] = static_cast<std::uint8_t>(p[i] / 2);
                }
            }
        }
        return false;
    };
    const auto opened = std::chrono::steady_clock::now();
    // With the window at (50, 50), client pixel (x, y) is screen pixel (50 + x, 50 + y).
    s.moveTo(50, 50);
    s.window.show(true);  // paints the first frame before the window appears
    const auto painted = std::chrono::steady_clock::now();
    // Screen (150, 120) is client (100, 70), which lies on the green ok button.
    ASSERT_TRUE(spinUntil([&] { return screenPixel(150, 120) == 0x00FF00; }));
    const auto onScreen = std::chrono::steady_clock::now();
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    auto ms = [](auto d) { return static_cast<long long>(duration_cast<milliseconds>(d).count()); };
    std::printf(
        "window opened after %lld ms, first frame painted after %lld ms, on the screen "
        "after %lld ms\n",
        ms(opened - started), ms(painted - started), ms(onScreen - started));
    EXPECT_TRUE(s.host.isVisible());
    // Exactly one layered paint, the one show() made.
    EXPECT_EQ(s.window.frames, 1);

    struct Probe {
        const char* what;
        int x, y;
        std::uint32_t rgb;
    };
    // Client (8, 0) lies just outside the triangle, since 8 + 0 is not below 8. Client (199, 8) is
    // in the close button, which spans columns 170..199 of the caption. Client (0, 60) is on the
    // ok button.
    const Probe probes[] = {
        {"cleared top-left corner", 50, 50, 0xFF00FF},
        {"cleared bottom-right corner", 50 + 199, 50 + 99, 0xFF00FF},
        {"inside the cleared triangle", 50 + 3, 50 + 3, 0xFF00FF},
        {"caption beside the triangle", 50 + 8, 50, 0x3366CC},
        {"close button", 50 + 199, 50 + 8, 0xFF0000},
        {"ok button", 50, 50 + 60, 0x00FF00},
    };
    for (const Probe& p : probes) {
        const std::uint32_t rgb = screenPixel(p.x, p.y);
        // Blending rounds by a step either way.
        auto similar = [](std::uint32_t a, std::uint32_t b) {
            for (int shift : {0, 8, 16}) {
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(similar(rgb, p.rgb)) << p.what << ": " << std::hex << rgb;
    }

    // Half-transparent green: blended with what lies below where something composes the
    // screen (Windows), its premultiplied colour over black where nothing does (Wine on a
    // plain X server). Colours not premultiplied would show full green either way.
    const std::uint32_t half = screenPixel(50 + 15, 50 + 85);
    // Client (15, 85) lies in the halved square. Any of the three listed colours passes.
    EXPECT_TRUE(half == 0x007F00 || half == 0x7F807F || half == 0x808080) << std::hex << half;

    // A change of one control repaints only that control; the rest of the screen keeps the
    // earlier frame, corners included.
    s.window.findControl("closebtn")->setBkColor(0xFF0000FF);
    // Client (185, 20) lies in the close button, now blue.
    ASSERT_TRUE(spinUntil([&] { return screenPixel(50 + 185, 50 + 20) == 0x0000FF; }));
    // The close button's rectangle: 30 wide at the right end of the 200-wide bar, 40 high.
    EXPECT_EQ(s.window.lastPaint, (kit::Rect{170, 0, 200, 40}));
    EXPECT_EQ(screenPixel(50, 50), 0xFF00FFu);
    EXPECT_EQ(screenPixel(50 + 199, 50 + 99), 0xFF00FFu);
    EXPECT_EQ(screenPixel(50 + 100, 50 + 70), 0x00FF00u);
}

// ---- Input -------------------------------------------------------------------------------

TEST(Win32HostTest, HitTestDragsByTheCaptionOutsideButtons) {
    REQUIRE_DESKTOP();
    Shown s;
    s.moveTo(300, 200);
    s.window.show(true);
    struct Case {
        int x, y;
        LRESULT hit;
    };
    // The caption covers rows 0..39 except the close button from column 170. That makes (169, 39)
    // the caption's last pixel and (0, 40) the first row below it.
    const Case cases[] = {
        {20, 10, HTCAPTION},   // caption
        {169, 39, HTCAPTION},  // caption's last pixel before the button
        {185, 10, HTCLIENT},   // the close button in the caption
        {100, 70, HTCLIENT},   // below the caption
        {0, 40, HTCLIENT},
    };
    for (const Case& c : cases) {
        // WM_NCHITTEST takes screen coordinates, hence the window's (300, 200) added to each
        // client point.
        EXPECT_EQ(SendMessageW(s.hwnd, WM_NCHITTEST, 0, MAKELPARAM(300 + c.x, 200 + c.y)), c.hit)
            << c.x << "," << c.y;
    }
}

// Real input, as the pointer would give it, from another thread while this one pumps.
void injectPointer(std::vector<std::pair<POINT, DWORD>> steps) {
    // Each step places the cursor and sends a mouse event with the step's button flags. The 60 ms
    // pause gives the pumping UI thread time to handle each step.
    for (const auto& [at, buttons] : steps) {
        SetCursorPos(at.x, at.y);
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = MOUSEEVENTF_MOVE | buttons;
        SendInput(1, &input, sizeof(input));
        Sleep(60);
    }
}

TEST(Win32HostTest, DraggingTheCaptionMovesTheWindowAndNoControlSeesThePress) {
    REQUIRE_DESKTOP();
    Shown s;
    s.moveTo(300, 200);
    s.window.show(true);
    ASSERT_TRUE(spinUntil([&] { return s.window.frames > 0; }));
    std::atomic<bool> done{false};
    std::thread pointer([&] {
        // A press at client (20, 10) in the caption, then a drag of (60, 50) in all. The window
        // should end at (300 + 60, 200 + 50) = (360, 250).
        injectPointer({{{320, 210}, 0},
                       {{320, 210}, MOUSEEVENTF_LEFTDOWN},
                       {{340, 230}, 0},
                       {{380, 260}, 0},
                       {{380, 260}, MOUSEEVENTF_LEFTUP}});
        done = true;
    });
    // This thread pumps while the other injects, so the injected input is handled as it arrives.
    spinUntil([&] { return done.load(); });
    pointer.join();
    EXPECT_TRUE(spinUntil([&] {
        return s.host.position() == kit::Point{360, 250};
    })) << s.host.position().x
        << "," << s.host.position().y;
    // A press that drags the window by its caption never reaches a control.
    EXPECT_TRUE(s.window.notifications.empty());
}

TEST(Win32HostTest, MouseAndKeysReachTheKit) {
    REQUIRE_DESKTOP();
    Shown s;
    s.window.show(true);
    s.click(100, 70);
    EXPECT_EQ(s.window.notifications, (std::vector<std::string>{"setfocus:ok", "click:ok"}));
    s.window.notifications.clear();
    // The focus moves from ok to the close button before the click is reported.
    s.click(185, 10);
    EXPECT_EQ(s.window.notifications,
              (std::vector<std::string>{"killfocus:ok", "setfocus:closebtn", "click:closebtn"}));
    // A press released elsewhere is no click; the mouse leaving drops the hot control.
    s.window.notifications.clear();
    s.send(WM_MOUSEMOVE, 100, 70);
    s.send(WM_LBUTTONDOWN, 100, 70, MK_LBUTTON);
    // Press on ok, release over the caption at (100, 10): ok takes the focus but is not clicked.
    s.send(WM_MOUSEMOVE, 100, 10, MK_LBUTTON);
    s.send(WM_LBUTTONUP, 100, 10);
    EXPECT_EQ(s.window.notifications,
              (std::vector<std::string>{"killfocus:closebtn", "setfocus:ok"}));
    SendMessageW(s.hwnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(s.window.hotControl(), nullptr);

    // The cursor follows the control under the pointer.
    auto cursorAt = [&](int x, int y) {
        s.send(WM_MOUSEMOVE, x, y);
        // WM_SETCURSOR with HTCLIENT asks the host to set the cursor; GetCursor then reads it on
        // this thread.
        SendMessageW(s.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.hwnd),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    // The ok button asks for the hand cursor; the close button asks for none and gets the arrow.
    EXPECT_EQ(cursorAt(100, 70), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(cursorAt(185, 10), LoadCursorW(nullptr, IDC_ARROW));

    // A press cut short by the window losing the focus is no click.
    s.window.notifications.clear();
    s.send(WM_MOUSEMOVE, 100, 70);
    s.send(WM_LBUTTONDOWN, 100, 70, MK_LBUTTON);
    // The focus is lost between the press and the release, so the release finds no press to
    // complete.
    SendMessageW(s.hwnd, WM_KILLFOCUS, 0, 0);
    s.send(WM_LBUTTONUP, 100, 70);
    EXPECT_TRUE(s.window.notifications.empty());

    // Keys the kit knows arrive with their modifiers; Shift+Tab moves the focus backwards.
    s.window.trace.clear();
    // Sets only this thread's key state, with 0x80 marking Shift as down for the Tab that follows.
    // The state is cleared again before Escape.
    BYTE keys[256] = {};
    ASSERT_TRUE(GetKeyboardState(keys));
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(s.hwnd, WM_KEYDOWN, VK_TAB, 0);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    SendMessageW(s.hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageW(s.hwnd, WM_KEYDOWN, VK_F1, 0);  // unknown to the kit: not passed on
    // Tab is 9 with lParam 1 because Shift was held; Escape is 27 with lParam 0. F1 leaves no
    // trace.
    EXPECT_EQ(s.window.trace, (std::vector<std::string>{"keydown:9:1", "keydown:27:0"}));
    // The focus was on ok (from the press above); Shift+Tab moved it back to the close button.
    EXPECT_EQ(s.window.focusedControl()->name(), "closebtn");
}

// ---- Timers, posted messages, closing ---------------------------------------------------------

TEST(Win32HostTest, TimersAndPostedMessagesRunOnTheUiThreadAndCloseRequestsAreRouted) {
    REQUIRE_DESKTOP();
    Shown s;
    s.window.show(true);
    // host.run() runs on this thread, so every tick must see this id.
    const std::thread::id ui = std::this_thread::get_id();
    int ticks = 0;
    bool onUiThread = true;
    int closeRequests = 0;
    std::vector<std::uint64_t> posted;
    s.window.custom = [&](kit::Message& m) {
        // The third tick of timer 0xA103 stops the timer and posts WM_CLOSE, as the system would.
        if (m.id == kit::kTimerMessage && m.wParam == 0xA103) {
            onUiThread = onUiThread && std::this_thread::get_id() == ui;
            if (++ticks == 3) {
                s.window.killTimer(0xA103);
                PostMessageW(s.hwnd, WM_CLOSE, 0, 0);  // the taskbar's close
            }
            return true;
        }
        if (m.id == kit::kUserMessage + 7) {
            posted.push_back(m.wParam);
            return true;
        }
        if (m.id == kit::kCloseMessage) {
            if (++closeRequests == 1) {
                // The first close request is turned down: the hook returns true and asks the kit
                // to close itself. The second request, from that call, returns false and goes
                // through, so closeRequests ends at 2.
                s.window.close(1);  // refused now; the kit's own request follows
                return true;
            }
        }
        return false;
    };
    // Posted from the kit: nothing runs inside post(), all of it from the loop.
    for (std::uint64_t n : {1, 2}) {
        kit::Message m;
        m.id = kit::kUserMessage + 7;
        m.wParam = n;
        s.window.post(m);
    }
    EXPECT_TRUE(posted.empty());
    // A 20 ms timer; three ticks take about 60 ms of run().
    ASSERT_TRUE(s.window.setTimer(0xA103, 20));
    std::atomic<bool> quit{false};
    // After 400 x 50 ms (20 s) without run() returning, the guard posts WM_QUIT.
    std::thread guard([&] {
        for (int i = 0; i < 400 && !quit; ++i) {
            Sleep(50);
        }
        if (!quit) {
            PostMessageW(s.hwnd, WM_QUIT, 0, 0);  // never hang the suite
        }
    });
    s.host.run();
    quit = true;
    guard.join();
    // Both posted messages arrive once the loop runs, in the order they were posted.
    EXPECT_EQ(posted, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(closeRequests, 2);
    EXPECT_TRUE(s.window.finalMessage);
    // After run() returns, the window is destroyed and the host no longer holds a native handle.
    EXPECT_TRUE(s.window.isDestroyed());
    EXPECT_EQ(s.host.nativeWindow(), nullptr);
    EXPECT_FALSE(IsWindow(s.hwnd));
}

TEST(Win32HostTest, PumpLeavesAQuitMessageToTheLoopAroundIt) {
    REQUIRE_DESKTOP();
    Shown s;
    int ticks = 0;
    s.window.custom = [&](kit::Message& m) {
        if (m.id == kit::kTimerMessage) {
            if (++ticks == 2) {
                // Quits with exit code 3 on the second tick of the 10 ms timer.
                PostQuitMessage(3);
            }
            return true;
        }
        return false;
    };
    // The first frame first: the drawing backend's start-up takes seconds under Wine.
    s.window.show(true);
    ASSERT_TRUE(spinUntil([&] { return s.window.frames > 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(s.window.setTimer(1, 10));
    // The pump ends at the quit message without taking it (else it would run on for its
    // whole limit, with many more ticks).
    EXPECT_FALSE(spinUntil([] { return false; }, std::chrono::seconds(20)));
    // Only two ticks: the pump stopped at the quit message instead of running for 20 s.
    EXPECT_EQ(ticks, 2);
    MSG message;
    // The quit message is still queued with its code 3. Removing it here keeps it from ending a
    // later loop.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
}

// ---- Geometry --------------------------------------------------------------------------------

TEST(Win32HostTest, CentresOnTheWorkAreaOfItsMonitor) {
    REQUIRE_DESKTOP();
    Shown s;
    s.moveTo(10, 10);
    s.host.centre();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(s.hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& work = monitor.rcWork;
    const RECT r = s.rect();
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    // The window is centred in the work area with integer division: a work area of 0..1280 gives
    // left (1280 - 200) / 2 = 540.
    EXPECT_EQ(r.left, work.left + (work.right - work.left - 200) / 2);
    EXPECT_EQ(r.top, work.top + (work.bottom - work.top - 100) / 2);
    // position() reports the window rectangle's top-left corner.
    EXPECT_EQ(s.host.position(), (kit::Point{r.left, r.top}));
}

TEST(Win32HostTest, DpiChangeRescalesAndTakesTheSuggestedPlace) {
    REQUIRE_DESKTOP();
    Shown s;
    EXPECT_EQ(s.host.displayDpi(), 96);  // Wine's screen, this process unaware of DPI
    s.window.show(true);
    struct Case {
        int dpi;
        RECT suggested;
        int width, height;
    };
    // The client size is 200 x 100 scaled by dpi / 96. For example, 144 gives 300 x 150, 120 gives
    // 250 x 125, and 96 gives the original size back.
    const Case cases[] = {
        {144, {300, 200, 600, 350}, 300, 150},
        {192, {40, 30, 440, 230}, 400, 200},
        {120, {10, 20, 260, 145}, 250, 125},
        {96, {500, 400, 700, 500}, 200, 100},
    };
    for (const Case& c : cases) {
        RECT suggested = c.suggested;
        // WM_DPICHANGED carries the new DPI in both halves of wParam and points lParam at the
        // suggested rectangle.
        SendMessageW(s.hwnd, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(s.window.dpi(), c.dpi);
        EXPECT_EQ(s.window.clientSize(), (kit::Size{c.width, c.height})) << c.dpi;
        const RECT r = s.rect();
        EXPECT_EQ(r.left, c.suggested.left) << c.dpi;
        EXPECT_EQ(r.top, c.suggested.top) << c.dpi;
        EXPECT_EQ(r.right - r.left, c.width) << c.dpi;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.dpi;
        // The next frame on the screen has the new size: its last pixels are the ok button.
        ASSERT_TRUE(spinUntil([&] {
            // The frame's bottom-right pixels belong to the ok button, which fills the layout
            // below the caption.
            return screenPixel(r.left + c.width - 1, r.bottom - 2) == 0x00FF00;
        })) << c.dpi;
    }
}

TEST(Win32HostTest, TheWindowFitsTheWorkAreaOfItsMonitorAtAnyDpi) {
    REQUIRE_DESKTOP();
    Shown s;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(s.hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
    const kit::Size work{monitor.rcWork.right - monitor.rcWork.left,
                         monitor.rcWork.bottom - monitor.rcWork.top};
    EXPECT_EQ(s.host.workArea(), work);
    s.window.show(true);
    // A monitor of 20 times the DPI: the 200 x 100 window would be 4000 x 2000 there.
    RECT suggested{0, 0, 4000, 2000};
    // At kMaxDpi the suggested 4000 x 2000 is larger than the work area.
    SendMessageW(s.hwnd, WM_DPICHANGED, MAKEWPARAM(kit::Window::kMaxDpi, kit::Window::kMaxDpi),
                 reinterpret_cast<LPARAM>(&suggested));
    const int scale = s.window.scale();
    EXPECT_LT(scale, 2000);
    // The scale falls to whatever fittingScale allows for a 200 x 100 window in this work area,
    // instead of the requested 2000.
    EXPECT_EQ(scale, kit::Window::fittingScale(2000, {200, 100}, work));
    const RECT r = s.rect();
    // The window size is the layout size times scale / 100: a scale of 300 would give 600 x 300.
    EXPECT_EQ(r.right - r.left, kit::mulDiv(200, scale, 100));
    EXPECT_EQ(r.bottom - r.top, kit::mulDiv(100, scale, 100));
    EXPECT_LE(r.right - r.left, work.width);
    EXPECT_LE(r.bottom - r.top, work.height);
    // Back on a monitor where it fits, the window takes that monitor's own scale.
    RECT back{0, 0, 200, 100};
    // A DPI of 96 gives scale 100 and the original size back.
    SendMessageW(s.hwnd, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(s.window.scale(), 100);
    EXPECT_EQ(s.window.clientSize(), (kit::Size{200, 100}));
}

TEST(Win32HostTest, TheFirstShowFollowsTheShowCommandTheProgramWasStartedWith) {
    REQUIRE_DESKTOP();
    struct Case {
        const char* what;
        int command;
        bool minimised;
    };
    const Case cases[] = {
        {"a shortcut set to minimised, start /min", SW_SHOWMINNOACTIVE, true},
        {"minimise", SW_MINIMIZE, true},
        {"shown minimised", SW_SHOWMINIMIZED, true},
        {"normal", SW_SHOWNORMAL, false},
        {"default", SW_SHOWDEFAULT, false},
        {"maximised: the window has one size", SW_SHOWMAXIMIZED, false},
        {"hidden: a window that never shows could not be closed", SW_HIDE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown s;
        // The command must be set before the first show, which is the only one it shapes.
        s.host.setShowCommand(c.command);
        s.window.show(true);
        // Every command, SW_HIDE included, leaves the window visible.
        EXPECT_TRUE(IsWindowVisible(s.hwnd));
        EXPECT_EQ(s.host.isMinimized(), c.minimised);
        EXPECT_EQ(s.window.clientSize(), (kit::Size{200, 100}));
        if (c.minimised) {
            EXPECT_NE(GetForegroundWindow(), s.hwnd);  // not taken from the active window
            // Restored, it shows its frame, and a later show does not minimise it again.
            ShowWindow(s.hwnd, SW_RESTORE);
            ASSERT_TRUE(spinUntil([&] { return !s.host.isMinimized(); }));
            const RECT r = s.rect();
            EXPECT_TRUE(
                spinUntil([&] { return screenPixel(r.left + 100, r.top + 70) == 0x00FF00; }));
            // Hiding and showing again after the restore leaves the window as it is; the start-up
            // command is not applied a second time.
            s.window.show(false);
            s.window.show(true);
            EXPECT_FALSE(s.host.isMinimized());
        }
    }
}

TEST(Win32HostTest, MinimiseAndRestoreReachTheKit) {
    REQUIRE_DESKTOP();
    Shown s;
    s.window.show(true);
    s.window.trace.clear();
    s.window.minimize();
    EXPECT_TRUE(spinUntil([&] { return s.host.isMinimized(); }));
    ShowWindow(s.hwnd, SW_RESTORE);
    EXPECT_TRUE(spinUntil([&] { return !s.host.isMinimized(); }));
    // WM_SIZE reports SIZE_MINIMIZED (1) on minimising and SIZE_RESTORED (0) on restoring. Both
    // times the kit keeps its 200 x 100 client size.
    EXPECT_EQ(s.window.trace, (std::vector<std::string>{"size:1:200x100", "size:0:200x100"}));
    EXPECT_EQ(s.window.clientSize(), (kit::Size{200, 100}));
}

// A second start's request: the minimised window comes back and takes the foreground, or,
// while a modal dialog of it is open, the dialog does.
TEST(Win32HostTest, PresentRestoresTheWindowAndBringsItOrItsDialogForward) {
    REQUIRE_DESKTOP();
    Shown s;
    // present() on a window never shown leaves it hidden.
    s.host.present();  // not shown yet: stays hidden
    EXPECT_FALSE(IsWindowVisible(s.hwnd));

    s.window.show(true);
    s.window.minimize();
    ASSERT_TRUE(spinUntil([&] { return s.host.isMinimized(); }));
    s.host.present();
    EXPECT_TRUE(
        spinUntil([&] { return !s.host.isMinimized() && GetForegroundWindow() == s.hwnd; }));
    EXPECT_EQ(s.window.clientSize(), (kit::Size{200, 100}));

    // A stand-in for the folder picker: a window owned by the main window, which it
    // disables while it runs.
    const HWND dialog = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                        s.hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(dialog);
    ASSERT_TRUE(spinUntil([&] { return GetForegroundWindow() == dialog; }));
    EnableWindow(s.hwnd, FALSE);
    s.window.minimize();
    ASSERT_TRUE(spinUntil([&] { return s.host.isMinimized(); }));
    // With the owner disabled, present() restores it but the foreground goes to the dialog.
    s.host.present();
    EXPECT_TRUE(
        spinUntil([&] { return !s.host.isMinimized() && GetForegroundWindow() == dialog; }));
    EnableWindow(s.hwnd, TRUE);
    DestroyWindow(dialog);
}

// ---- Tooltips ----------------------------------------------------------------------------------

// The host's tooltip while it is shown, as a screen rectangle.
std::optional<RECT> shownTooltip() {
    // Finds the host's tooltip by its window class; a hidden tooltip counts as none.
    HWND tip = FindWindowW(L"Vesk2KitTooltip", nullptr);
    RECT r{};
    if (tip && IsWindowVisible(tip) && GetWindowRect(tip, &r)) {
        return r;
    }
    return std::nullopt;
}

TEST(Win32HostTest, TooltipShowsAtTheControlUnderThePointerAndStaysOnTheWorkArea) {
    REQUIRE_DESKTOP();
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    struct Case {
        const char* where;
        POINT window;  // top-left corner of the 200 x 100 window
        bool below;    // the tooltip below the "ok" button, else above it
    };
    // In the bottom-right case there is no room below the window. The tooltip must go above the ok
    // button and end at the work area's right edge.
    const Case cases[] = {
        {"middle of the screen", {400, 300}, true},
        {"bottom-right corner", {work.right - 200, work.bottom - 100}, false},
    };
    for (const Case& c : cases) {
        Shown s;
        // The text is wide enough that, left at the pointer, the tooltip would pass the right
        // edge.
        s.window.findControl("ok")->setToolTip(
            "确定 - a tooltip wide enough to run off the screen's right edge if left there");
        s.moveTo(c.window.x, c.window.y);
        s.window.show(true);
        ASSERT_TRUE(spinUntil([&] { return s.window.frames > 0; })) << c.where;
        // The pointer rests near the right end of "ok" (40..100 of the window's height).
        const POINT pointer{c.window.x + 190, c.window.y + 90};
        SetCursorPos(pointer.x, pointer.y);
        ASSERT_TRUE(spinUntil([&] { return shownTooltip().has_value(); })) << c.where;
        const RECT tip = *shownTooltip();
        EXPECT_GE(tip.left, work.left) << c.where;
        EXPECT_GE(tip.top, work.top) << c.where;
        EXPECT_LE(tip.right, work.right) << c.where;
        EXPECT_LE(tip.bottom, work.bottom) << c.where;
        if (c.below) {
            // Below: at or under the window's bottom edge, starting at the pointer's x.
            EXPECT_GE(tip.top, c.window.y + 100) << c.where;
            EXPECT_EQ(tip.left, pointer.x) << c.where;
        } else {
            // Above: ending at or over the top of the ok button, which begins at row 40.
            EXPECT_LE(tip.bottom, c.window.y + 40) << c.where;
            EXPECT_EQ(tip.right, work.right) << c.where;
        }
        // The kit draws it: its background, and its text in white.
        int white = 0;
        int background = 0;
        EXPECT_TRUE(spinUntil([&] {
            white = 0;
            background = 0;
            for (LONG y = tip.top; y < tip.bottom; ++y) {
                // Samples every second column, counting white text pixels and background pixels.
                // The thin text must cover less than the background.
                for (LONG x = tip.left; x < tip.right; x += 2) {
                    const std::uint32_t p = screenPixel(x, y);
                    white += p == 0xFFFFFF;
                    background += p == (kit::TooltipLook::kBackground & 0xFFFFFF);
                }
            }
            return white > 10 && background > white;
        })) << c.where
            << ": " << white << " white, " << background << " background";
        // A press hides it.
        s.send(WM_LBUTTONDOWN, 190, 90, MK_LBUTTON);
        s.send(WM_LBUTTONUP, 190, 90);
        EXPECT_FALSE(shownTooltip()) << c.where;
    }
}

// The tooltip's pixels on the screen while it shows `text` for the "ok" button.
std::vector<std::uint32_t> tooltipPixels(Shown& s, const std::string& text) {
    s.window.findControl("ok")->setToolTip(text);
    const RECT r = s.rect();
    // The second position differs from the first, so a pointer move happens even when the cursor
    // already rested at client (20, 60).
    SetCursorPos(r.left + 20, r.top + 60);
    SetCursorPos(r.left + 21, r.top + 61);
    // An empty result means no tooltip showed in time; the caller asserts on that.
    if (!spinUntil([&] { return shownTooltip().has_value(); })) {
        return {};
    }
    const RECT tip = *shownTooltip();
    std::vector<std::uint32_t> pixels;
    // Once the picture has reached the screen: its background in the middle of its border.
    spinUntil([&] {
        return screenPixel(tip.left + 2, (tip.top + tip.bottom) / 2) ==
               (kit::TooltipLook::kBackground & 0xFFFFFF);
    });
    for (LONG y = tip.top; y < tip.bottom; ++y)
        for (LONG x = tip.left; x < tip.right; ++x)
            pixels.push_back(screenPixel(x, y));
    // The press hides the tooltip, so the next call starts with none shown.
    s.send(WM_LBUTTONDOWN, 21, 61, MK_LBUTTON);  // hides it
    s.send(WM_LBUTTONUP, 21, 61);
    return pixels;
}

TEST(Win32HostTest, TooltipsShowChineseInTheWindowsFont) {
    REQUIRE_DESKTOP();
    Shown s;
    s.moveTo(300, 300);
    s.window.show(true);
    ASSERT_TRUE(spinUntil([&] { return s.window.frames > 0; }));
    // The close button's "关闭", one character at a time: boxes of a font without them
    // would look the same.
    const std::vector<std::uint32_t> close = tooltipPixels(s, "关");
    const std::vector<std::uint32_t> shut = tooltipPixels(s, "闭");
    ASSERT_FALSE(close.empty());
    // Both single-character tooltips come out the same size. So differing pixels mean the two
    // glyphs were drawn differently.
    ASSERT_EQ(close.size(), shut.size());
    EXPECT_NE(close, shut);
}

// ---- Icons and the message box -------------------------------------------------------------

TEST(Win32HostTest, IconsComeFromTheDecodableImagesWithoutAnIconResource) {
    REQUIRE_DESKTOP();
    Shown s;
    auto png = [](int size) {
        std::unique_ptr<kit::FrameBuffer> frame = kit::graphics().createFrame({size, size});
        frame->canvas()->fillRect({0, 0, size, size}, 0xFF7656FF);
        return kit::graphics().encodePng(frame->frame()).value_or(std::string());
    };
    const std::string large = png(48);
    const std::string small = png(16);
    // Bytes that begin like a PNG but do not decode.
    const std::string broken = "\x89PNG not really";
    auto bytes = [](const std::string& b) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()),
                                             b.size());
    };
    auto icon = [&](WPARAM which) {
        return reinterpret_cast<HICON>(SendMessageW(s.hwnd, WM_GETICON, which, 0));
    };
    // When no offered image decodes, the window gets neither icon.
    const kit::IconImage onlyBroken[] = {{16, bytes(broken)}};
    s.host.setIcon(onlyBroken);
    EXPECT_EQ(icon(ICON_BIG), nullptr);
    EXPECT_EQ(icon(ICON_SMALL), nullptr);

    // The broken 16-pixel image is passed over; the good 16-pixel one still counts.
    const kit::IconImage images[] = {{48, bytes(large)}, {16, bytes(broken)}, {16, bytes(small)}};
    s.host.setIcon(images);
    for (auto [which, size] : {std::pair{ICON_BIG, GetSystemMetrics(SM_CXICON)},
                               std::pair{ICON_SMALL, GetSystemMetrics(SM_CXSMICON)}}) {
        HICON h = icon(which);
        ASSERT_NE(h, nullptr) << which;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(h, &info));
        BITMAP bitmap{};
        // An icon without a colour bitmap is measured by its mask. Either way its width must equal
        // the system's icon size.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size) << which;
        // GetIconInfo hands back bitmap copies that the caller deletes.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

TEST(Win32HostTest, MessageBoxReturnsWhenClosed) {
    REQUIRE_DESKTOP();
    std::atomic<bool> sawBox{false};
    // showMessageBox blocks this thread. So another thread looks for a visible dialog-class window
    // with the test's title and posts IDOK to it, giving up after 200 x 50 ms.
    std::thread closer([&] {
        for (int i = 0; i < 200 && !sawBox; ++i) {
            HWND box = FindWindowW(L"#32770", L"Vesk2 test");
            if (box && IsWindowVisible(box)) {
                sawBox = true;
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
            Sleep(50);
        }
    });
    // Returns only after the box is closed; the join then ends the watching thread.
    hosts::Win32Host::showMessageBox("Vesk2 test", "布局无法生成。The layout could not be built.");
    closer.join();
    EXPECT_TRUE(sawBox);
}

}  // namespace
