/*
 * Checks where the Win32 host takes a window's big and small icons from when the program carries
 * its own icon group. It builds a one-entry skin archive in memory and opens a plain window in the
 * host, skipping when no window can be created. It then offers a purple PNG at three sizes through
 * setIcon and reads each icon back with WM_GETICON. Each icon's middle pixel must show the
 * resource's colour, not the PNG's.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hosts/Win32Host.h"
#include "kit/Graphics.h"
#include "kit/Skin.h"
#include "kit/Window.h"

// A program with icon group 101 (a blue square, IconResource.rc): the window's icons come
// from it, whatever images the window offers.

namespace {

// One stored zip entry: the smallest skin.
std::vector<std::uint8_t> skinWith(const std::string& name, const std::string& data) {
    std::vector<std::uint8_t> out;
    // Writes the low `bytes` bytes of x, least significant first, as zip fields are little-endian:
    // put(0x800, 2) pushes 0x00 and then 0x08.
    auto put = [&](unsigned long x, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        }
    };
    // One CRC serves both the local header and the directory entry, since a stored entry's bytes
    // are its data unchanged.
    const unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    // Local file header: version 20, flag 0x800 for UTF-8 names, method 0 (stored), and a zero
    // time and date.
    put(0x04034b50, 4);
    put(20, 2), put(0x800, 2), put(0, 2), put(0, 4);
    // The compressed and uncompressed sizes are both data.size() because nothing is compressed.
    put(crc, 4), put(data.size(), 4), put(data.size(), 4);
    put(name.size(), 2), put(0, 2);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    // The local header sits at offset 0, so the directory entry's last field below is 0. This
    // offset goes into the end record.
    const unsigned long directory = out.size();
    put(0x02014b50, 4);
    put(20, 2), put(20, 2), put(0x800, 2), put(0, 2), put(0, 4);
    put(crc, 4), put(data.size(), 4), put(data.size(), 4);
    put(name.size(), 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 4), put(0, 4);
    out.insert(out.end(), name.begin(), name.end());
    const unsigned long directorySize = out.size() - directory;
    // End record: disk numbers 0, one entry on this disk and one in all, then the directory's size
    // and offset, and no comment.
    put(0x06054b50, 4);
    put(0, 2), put(0, 2), put(1, 2), put(1, 2);
    put(directorySize, 4), put(directory, 4), put(0, 2);
    return out;
}

// Names the only entry the skin archive holds, so the window's layout is found there.
class PlainWindow : public kit::Window {
public:
    using Window::Window;
    std::string skinFile() const override { return "Layout.xml"; }
};

// The colour of the icon's middle pixel as 0xRRGGBB.
std::uint32_t iconColour(HICON icon, int size) {
    // Draws the icon into a screen-compatible memory bitmap of size x size and samples the centre.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    const COLORREF c = GetPixel(dc, size / 2, size / 2);
    // The old bitmap is put back before the new one is deleted, because a bitmap still selected
    // into a DC must not be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    // COLORREF keeps red in its low byte, so the channels are reordered into 0xRRGGBB.
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

TEST(Win32HostIconTest, TheProgramsIconGroupWinsOverTheOfferedImages) {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!probe) {
        GTEST_SKIP() << "no display for Windows' windows";
    }
    DestroyWindow(probe);

    const std::vector<std::uint8_t> bytes = skinWith(
        "Layout.xml", "<Window size=\"40,30\"><Container bkcolor=\"#FF3366CC\"/></Window>");
    std::unique_ptr<kit::Skin> skin = kit::Skin::open(bytes);
    ASSERT_TRUE(skin);
    PlainWindow window(*skin);
    hosts::Win32Host host;
    ASSERT_TRUE(host.open(window));
    HWND hwnd = static_cast<HWND>(host.nativeWindow());

    // A purple PNG offered in every size.
    std::unique_ptr<kit::FrameBuffer> frame = kit::graphics().createFrame({48, 48});
    frame->canvas()->fillRect({0, 0, 48, 48}, 0xFF7656FF);
    // An encoding failure gives an empty string and so an empty span.
    const std::string png = kit::graphics().encodePng(frame->frame()).value_or(std::string());
    const std::span<const std::uint8_t> pngBytes(reinterpret_cast<const std::uint8_t*>(png.data()),
                                                 png.size());
    const kit::IconImage images[] = {{48, pngBytes}, {32, pngBytes}, {16, pngBytes}};
    host.setIcon(images);

    // Both icons are read back at the system's own sizes for big and small icons.
    for (auto [which, size] : {std::pair{ICON_BIG, GetSystemMetrics(SM_CXICON)},
                               std::pair{ICON_SMALL, GetSystemMetrics(SM_CXSMICON)}}) {
        auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0));
        ASSERT_NE(icon, nullptr) << which;
        EXPECT_EQ(iconColour(icon, size), 0x2040E0u) << which;  // the resource's blue
    }
}

}  // namespace
