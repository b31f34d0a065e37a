#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "desktop/Win32DesktopServices.h"

namespace fs = std::filesystem;

namespace {

using ui::FolderPick;

// Whether this process can open windows at all (Wine without a display cannot).
bool haveDesktop() {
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

#define REQUIRE_DESKTOP()                                  \
    if (!haveDesktop()) {                                  \
        GTEST_SKIP() << "no display for Windows' windows"; \
    }

fs::path ownFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return fs::path(std::wstring(path, n)).parent_path();
}

// Runs `command line` and waits (bounded) for it; its exit code, or -1.
int runProgram(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// The clipboard's text, as another program reads it; nothing without text.
std::optional<std::wstring> clipboardText() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(nullptr)) {
            std::optional<std::wstring> text;
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
                    text = std::wstring(p);
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
            return text;
        }
        Sleep(20);
    }
    return std::nullopt;
}

TEST(Win32DesktopServicesTest, ClipboardTakesValidTextOnly) {
    REQUIRE_DESKTOP();
    auto services = desktop::makeWin32DesktopServices();
    ASSERT_TRUE(services->copyText("兑换码：苍澜-VESK2-2024 ✓ 𠀋"));
    EXPECT_EQ(clipboardText(), std::wstring(L"兑换码：苍澜-VESK2-2024 ✓ \U0002000B"));

    struct Case {
        const char* what;
        std::string text;
        bool taken;
        std::wstring clipboard;
    };
    const Case cases[] = {
        {"ASCII code", "ABCD-1234", true, L"ABCD-1234"},
        {"empty text", "", true, L""},
        {"invalid UTF-8", "code \xFF\xFE", false, L""},
        {"a lone surrogate in UTF-8", "\xED\xA0\x80", false, L""},
        {"an embedded NUL", std::string("AB\0CD", 5), false, L""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(services->copyText("before"));
        EXPECT_EQ(services->copyText(c.text), c.taken) << c.what;
        // Refused text leaves the clipboard as it was.
        EXPECT_EQ(clipboardText(), c.taken ? c.clipboard : std::wstring(L"before")) << c.what;
    }
}

TEST(Win32DesktopServicesTest, CopiedTextOutlivesTheProgram) {
    REQUIRE_DESKTOP();
    const fs::path helper = ownFolder() / VESK2_DESKTOP_HELPER;
    ASSERT_EQ(runProgram(L"\"" + helper.wstring() + L"\" copy \"复制后退出 exit-1\""), 0);
    EXPECT_EQ(clipboardText(), std::wstring(L"复制后退出 exit-1"));
    desktop::makeWin32DesktopServices()->storeClipboard();  // nothing left to hand over
    EXPECT_EQ(clipboardText(), std::wstring(L"复制后退出 exit-1"));
}

// A private scheme whose handler is the helper in record mode, registered in the test
// prefix while a test runs.
class LinkHandler {
public:
    LinkHandler() : output_(fs::temp_directory_path() / L"vesk2-link-handler.txt") {
        fs::remove(output_);
        const std::wstring command = L"\"" + (ownFolder() / VESK2_DESKTOP_HELPER).wstring() +
                                     L"\" record \"" + output_.wstring() + L"\" \"%1\"";
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                           sizeof(wchar_t));
            RegCloseKey(key);
        }
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kCommandKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
    ~LinkHandler() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kKey);
        fs::remove(output_);
    }

    // What the handler received, once it has written it (bounded wait).
    std::optional<std::string> received(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            std::ifstream in(output_, std::ios::binary);
            if (in) {
                return std::string(std::istreambuf_iterator<char>(in), {});
            }
            Sleep(50);
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

private:
    static constexpr const wchar_t* kKey = L"vesk2-test";
    static constexpr const wchar_t* kCommandKey = L"vesk2-test\\shell\\open\\command";
    fs::path output_;
};

TEST(Win32DesktopServicesTest, LinksReachTheirSchemesHandlerAsOneArgument) {
    LinkHandler handler;
    auto services = desktop::makeWin32DesktopServices();
    const std::string link = "vesk2-test://example.com/guide?a=1&b=%E5%8A%A0&c=x^y|z";
    ASSERT_TRUE(services->openUri(link));
    EXPECT_EQ(handler.received(std::chrono::seconds(20)), link);
}

// With the desktop's shell the link goes through it; a session without one falls back on
// ShellExecuteW. Either way the handler gets the link whole, and the opening says which
// way it went.
TEST(Win32DesktopServicesTest, LinksGoThroughTheDesktopShellOrElseShellExecute) {
    REQUIRE_DESKTOP();
    const std::string link = "vesk2-test://example.com/教程?q=a b&x=\xF0\x9F\x8E\xAE";
    for (const auto access : {desktop::ShellAccess::Desktop, desktop::ShellAccess::NoShell}) {
        SCOPED_TRACE(access == desktop::ShellAccess::Desktop ? "desktop" : "no shell");
        LinkHandler handler;
        const auto opening = desktop::openLink(link, access);
        ASSERT_TRUE(opening.opened) << opening.why;
        EXPECT_FALSE(opening.why.empty());
        if (access == desktop::ShellAccess::NoShell) {
            EXPECT_EQ(opening.route, desktop::LinkRoute::ThisProcess) << opening.why;
        } else {
            // Wine's desktop may lack parts of the shell's chain; Windows has them all.
            EXPECT_NE(opening.route, desktop::LinkRoute::None) << opening.why;
            std::printf("desktop access: %s\n", opening.why.c_str());
        }
        EXPECT_EQ(handler.received(std::chrono::seconds(20)), link);
    }
}

TEST(Win32DesktopServicesTest, WhatIsNoLinkNeverReachesTheShell) {
    LinkHandler handler;
    auto services = desktop::makeWin32DesktopServices();
    // Each of these would start a program if handed to the shell.
    const std::string helper = (ownFolder() / VESK2_DESKTOP_HELPER).string();
    const std::string notLinks[] = {
        helper + " record out.txt x",
        helper,
        "C:\\windows\\system32\\cmd.exe",
        "cmd.exe",
        "file:///C:/windows/system32/cmd.exe",
        "FILE:C:\\windows\\system32\\cmd.exe",
        "",
        "vesk2-test:\xFF",  // a scheme, but no valid text after it
        std::string("vesk2-test://a\0b", 16),
    };
    for (const std::string& uri : notLinks) {
        EXPECT_FALSE(services->openUri(uri)) << uri;
        for (const auto access : {desktop::ShellAccess::Desktop, desktop::ShellAccess::NoShell}) {
            const auto opening = desktop::openLink(uri, access);
            EXPECT_FALSE(opening.opened) << uri;
            EXPECT_EQ(opening.route, desktop::LinkRoute::None) << uri;
        }
    }
    EXPECT_FALSE(handler.received(std::chrono::milliseconds(300)));
}

// Finds the picker of this process once it is shown, types `name` into its name field
// (when given) and presses one of its buttons, as the user would.
class PickerDriver {
public:
    PickerDriver(int button, std::wstring name)
        : thread_([this, button, name = std::move(name)] { run(button, name); }) {}
    ~PickerDriver() {
        stop_ = true;
        thread_.join();
    }
    bool pressed() const { return pressed_; }
    // The picker's title as it was shown.
    std::wstring title() const {
        std::lock_guard lock(mutex_);
        return title_;
    }

private:
    static constexpr int kNameField = 1152;  // the dialog's file name edit control

    static HWND visiblePicker() {
        struct Search {
            DWORD process;
            HWND found;
        } search{GetCurrentProcessId(), nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD process = 0;
                GetWindowThreadProcessId(hwnd, &process);
                wchar_t cls[16] = {};
                GetClassNameW(hwnd, cls, 16);
                if (process == s->process && IsWindowVisible(hwnd) &&
                    std::wstring(cls) == L"#32770") {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    static HWND control(HWND dialog, int id) {
        struct Search {
            int id;
            HWND found;
        } search{id, nullptr};
        EnumChildWindows(
            dialog,
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                if (GetDlgCtrlID(hwnd) == s->id && IsWindowVisible(hwnd)) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    void run(int button, const std::wstring& name) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            if (HWND dialog = visiblePicker()) {
                Sleep(300);  // let the dialog settle in its folder
                wchar_t caption[256] = {};
                GetWindowTextW(dialog, caption, 256);
                {
                    std::lock_guard lock(mutex_);
                    title_ = caption;
                }
                DWORD_PTR ignored = 0;
                HWND field = control(dialog, kNameField);
                if (!name.empty() && field) {
                    SendMessageTimeoutW(field, WM_SETTEXT, 0,
                                        reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL, 5000,
                                        &ignored);
                }
                if (HWND b = control(dialog, button)) {
                    SendMessageTimeoutW(b, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &ignored);
                    pressed_ = true;
                }
                return;
            }
            Sleep(50);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<bool> pressed_{false};
    mutable std::mutex mutex_;
    std::wstring title_;
    std::thread thread_;
};

struct ComApartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComApartment() {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
};

fs::path profileFolder() {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) {
        folder = path;
    }
    CoTaskMemFree(path);
    return folder;
}

TEST(Win32DesktopServicesTest, FolderPickerOpensAtTheStartFolderOrHome) {
    REQUIRE_DESKTOP();
    ComApartment com;
    auto services = desktop::makeWin32DesktopServices();
    const fs::path start = fs::temp_directory_path() / L"vesk2-游戏目录";
    const fs::path home = profileFolder();
    ASSERT_FALSE(home.empty());
    fs::create_directories(start / L"子目录");
    fs::create_directories(home / L"vesk2-picker-home");

    struct Case {
        const char* what;
        fs::path start;
        int button;
        std::wstring typed;  // a name relative to the folder the picker opened at
        FolderPick::Outcome outcome;
        fs::path picked;
    };
    const Case cases[] = {
        {"cancelled", start, IDCANCEL, L"", FolderPick::Outcome::Cancelled, {}},
        {"picked in the start folder", start, IDOK, L"子目录", FolderPick::Outcome::Picked,
         start / L"子目录"},
        {"no such start folder: home", start / L"missing", IDOK, L"vesk2-picker-home",
         FolderPick::Outcome::Picked, home / L"vesk2-picker-home"},
        {"relative start folder: home", L"relative", IDOK, L"vesk2-picker-home",
         FolderPick::Outcome::Picked, home / L"vesk2-picker-home"},
    };
    for (const Case& c : cases) {
        PickerDriver driver(c.button, c.typed);
        const FolderPick pick =
            services->pickFolder(nullptr, c.start, "苍澜之冠2 · 国际服汉化工具");
        EXPECT_TRUE(driver.pressed()) << c.what;
        EXPECT_EQ(driver.title(), L"苍澜之冠2 · 国际服汉化工具") << c.what;  // the window's title
        EXPECT_EQ(pick.outcome, c.outcome) << c.what;
        EXPECT_EQ(pick.path.lexically_normal(), c.picked.lexically_normal()) << c.what;
    }

    // A parent that is no window any more.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    DestroyWindow(gone);
    EXPECT_EQ(services->pickFolder(gone, start).outcome, FolderPick::Outcome::Failed);
    fs::remove_all(start);
    fs::remove_all(home / L"vesk2-picker-home");
}

}  // namespace
