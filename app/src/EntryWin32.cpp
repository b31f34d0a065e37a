#include "EntryWin32.h"

#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <utility>

#include "desktop/Win32DesktopServices.h"
#include "hosts/EventPump.h"

namespace app {

using namespace std::chrono_literals;

namespace {

// A close request is repeated at this pace while the window refuses it.
constexpr UINT kCloseRetryMs = 100;
constexpr UINT_PTR kCloseRetryTimer = 1;
// How long the end of the session waits for the window to go (a run under way ends first).
constexpr auto kSessionEndLimit = 60s;
// The window class of the hidden window that hears close requests.
constexpr const wchar_t* kWatchClass = L"Vesk2Translate.SessionWatch";
// The window class of the main window, named before the host registers it.
constexpr const char* kApplicationId = "Vesk2Translate.MainWindow";
// How long a second start waits for the running instance to take its request.
constexpr UINT kActivateWaitMs = 2000;

// The message a second start sends to the running instance's watch window: bring the
// window to the front. Registered by name, so no other program's private message means
// it; it carries nothing, and nothing else can be asked this way.
UINT activateMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"Vesk2Translate.Activate");
    return message;
}

// Per-monitor awareness v2 (Windows 10, version 1703 on), else per monitor (8.1), else
// system-wide. The manifest asks for the same, so these calls usually find it set already
// and fail harmlessly; they matter when the manifest was not honoured. Each function is
// looked up at run time: older systems lack the newer ones.
void becomeDpiAware() {
    if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
        using SetContext = BOOL(WINAPI*)(HANDLE);
        if (auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                ::GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
            // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
            if (set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) ||
                ::GetLastError() == ERROR_ACCESS_DENIED) {
                return;  // set now, or already set (by the manifest)
            }
        }
    }
    if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        auto set = reinterpret_cast<SetAwareness>(
            reinterpret_cast<void*>(::GetProcAddress(shcore, "SetProcessDpiAwareness")));
        constexpr int kPerMonitorAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
        const bool done = set != nullptr && (SUCCEEDED(set(kPerMonitorAware)) ||
                                             ::GetLastError() == ERROR_ACCESS_DENIED);
        ::FreeLibrary(shcore);
        if (done) {
            return;
        }
    }
    ::SetProcessDPIAware();
}

// comctl32 is no KnownDLL: it is loaded from the system folder (the manifest's Common
// Controls 6 still applies, through the activation context), never imported.
void initialiseCommonControls() {
    using Initialise = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const HMODULE comctl32 =
        ::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (comctl32 == nullptr) {
        return;
    }
    const auto initialise = reinterpret_cast<Initialise>(
        reinterpret_cast<void (*)()>(::GetProcAddress(comctl32, "InitCommonControlsEx")));
    if (initialise != nullptr) {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_WIN95_CLASSES;
        initialise(&controls);  // the result does not matter
    }
}

}  // namespace

// A hidden top-level window: Windows sends the end of the session to top-level windows
// only, and a WM_CLOSE meant for the whole process reaches every one of them.
struct Win32EntryPlatform::SessionWatch {
    explicit SessionWatch(Win32EntryPlatform& owner) : owner(owner) {
        static const ATOM atom = [] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &SessionWatch::procedure;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kWatchClass;
            return ::RegisterClassExW(&windowClass);
        }();
        if (atom != 0) {
            window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWatchClass, L"", WS_POPUP, 0, 0, 0, 0,
                                       nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
        }
    }
    ~SessionWatch() {
        if (window != nullptr) {
            ::KillTimer(window, kCloseRetryTimer);
            ::DestroyWindow(window);
        }
    }
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<SessionWatch*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self == nullptr) {
            return ::DefWindowProcW(hwnd, message, wParam, lParam);
        }
        if (message != 0 && message == activateMessage()) {
            if (!self->owner.windowGone()) {
                self->owner.host_->present();
            }
            return 0;
        }
        switch (message) {
            case WM_CLOSE:
                self->owner.requestClose();
                return 0;  // this window stays until the entry takes it down
            case WM_QUERYENDSESSION:
                return TRUE;  // the session may end; WM_ENDSESSION closes the tool
            case WM_ENDSESSION:
                if (wParam != FALSE) {
                    // The process ends soon after this returns: let the window close now,
                    // after a run under way, so the shut-down finds nothing half done.
                    self->owner.requestClose();
                    hosts::pumpEventsUntil([self] { return self->owner.windowGone(); },
                                           kSessionEndLimit);
                }
                return 0;
            case WM_TIMER:
                if (wParam == kCloseRetryTimer && self->owner.tryClose()) {
                    ::KillTimer(hwnd, kCloseRetryTimer);
                    self->retrying = false;
                }
                return 0;
            default:
                return ::DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    Win32EntryPlatform& owner;
    HWND window = nullptr;
    bool retrying = false;
};

int Win32EntryPlatform::launchShowCommand() {
    // What the C runtime hands wWinMain as its show command.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ::GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

Win32EntryPlatform::Win32EntryPlatform(int showCommand) : showCommand_(showCommand) {}

void Win32EntryPlatform::centreAndShow() {
    host_->setShowCommand(showCommand_);
    HostedEntryPlatform::centreAndShow();
}

Win32EntryPlatform::~Win32EntryPlatform() {
    // Every way out of runEntry has run the shut-down already; this only covers a platform
    // object dropped half-way, in the same order.
    destroyWindow();
    releaseInputs();
    releaseUiResources();
    releaseLock();
}

LockAttempt Win32EntryPlatform::takeSelfCheckLock() {
    const std::string name = "Vesk2Translate.SelfCheck." + std::to_string(::GetCurrentProcessId());
    auto attempt = platform::SessionLock::tryAcquire(name);
    switch (attempt.outcome) {
        case platform::SessionLock::Outcome::Acquired:
            selfCheckLock_ = std::move(attempt.lock);
            return {LockOutcome::Acquired, {}};
        case platform::SessionLock::Outcome::Busy:
            return {LockOutcome::Busy, {}};
        case platform::SessionLock::Outcome::Failed:
            break;
    }
    return {LockOutcome::Failed, "the mutex Local\\" + name + " cannot be created"};
}

void Win32EntryPlatform::activateRunningInstance() {
    // The running instance's watch window. FindWindowW looks at this desktop only: an
    // instance in another session (another user's) is not found, and this start just ends.
    const HWND watch = ::FindWindowW(kWatchClass, nullptr);
    if (watch == nullptr) {
        return;
    }
    DWORD process = 0;
    ::GetWindowThreadProcessId(watch, &process);
    if (process == 0 || process == ::GetCurrentProcessId()) {
        return;
    }
    // This start is the user's action and may set the foreground window; the running
    // instance may not, unless the right is passed on before it is asked.
    ::AllowSetForegroundWindow(process);
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(watch, activateMessage(), 0, 0, SMTO_ABORTIFHUNG, kActivateWaitMs,
                          &ignored);
}

void Win32EntryPlatform::reportError(const std::string& message) {
    std::fprintf(stderr, "vesk2: %s\n", message.c_str());
    std::fflush(stderr);
}

bool Win32EntryPlatform::initialiseDisplay() {
    becomeDpiAware();
    initialiseCommonControls();
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        reportError("cannot initialise COM for the window's thread");
        return false;
    }
    comInitialised_ = true;  // S_FALSE too: every success is balanced
    hosts::Win32Host::setApplicationId(kApplicationId);
    if (!hosts::Win32Host::initialise()) {
        reportError("cannot register the window classes");
        return false;
    }
    return true;
}

std::unique_ptr<ui::DesktopServices> Win32EntryPlatform::makeDesktopServices() {
    return desktop::makeWin32DesktopServices();
}

void Win32EntryPlatform::watchCloseRequests() {
    watch_ = std::make_unique<SessionWatch>(*this);
}

void Win32EntryPlatform::unwatchCloseRequests() {
    watch_.reset();
}

void Win32EntryPlatform::requestClose() {
    if (tryClose() || watch_ == nullptr || watch_->retrying) {
        return;
    }
    watch_->retrying = ::SetTimer(watch_->window, kCloseRetryTimer, kCloseRetryMs, nullptr) != 0;
}

bool Win32EntryPlatform::insideModalLoop() const {
    return !::IsWindowEnabled(static_cast<HWND>(host_->nativeWindow()));
}

void Win32EntryPlatform::releaseLock() {
    if (comInitialised_) {
        ::CoUninitialize();
        comInitialised_ = false;
    }
    instanceLock_.release();
    selfCheckLock_ = platform::SessionLock();
}

}  // namespace app
