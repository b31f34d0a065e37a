// The desktop services on Windows: the shell's item dialog in folder mode for the folder
// picker, CF_UNICODETEXT on the clipboard for copied text, and the "open" verb of the
// desktop's shell for links, which starts the handler registered for the link's scheme.

#include "desktop/Win32DesktopServices.h"

#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace desktop {
namespace {

using ui::DesktopServices;
using ui::FolderPick;

// Strict UTF-8 to UTF-16: nothing for invalid UTF-8 or an embedded NUL.
std::optional<std::wstring> wideFromUtf8(const std::string& text) {
    if (text.find('\0') != std::string::npos || text.size() > 0x7FFFFFFF) {
        return std::nullopt;
    }
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), length) !=
        length) {
        return std::nullopt;
    }
    return out;
}

// Scope-bound owners of the handles used here.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) {
            p->Release();
        }
    }
    T* operator->() const { return p; }
    T** out() { return &p; }
};

struct CoTaskString {
    wchar_t* p = nullptr;
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { CoTaskMemFree(p); }
};

// COM for the calling thread while the picker runs, balanced on every way out; a thread
// whose apartment is of the other kind keeps it (the dialog may then fail to come up).
struct ComScope {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ComScope() = default;
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
};

struct OpenClipboardScope {
    bool open = false;
    explicit OpenClipboardScope(HWND owner) {
        // Another program may hold the clipboard for a moment (a clipboard manager copying
        // what we put there): a few short tries.
        for (int attempt = 0; attempt < 10 && !open; ++attempt) {
            open = OpenClipboard(owner) != FALSE;
            if (!open) {
                Sleep(10);
            }
        }
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    ~OpenClipboardScope() {
        if (open) {
            CloseClipboard();
        }
    }
};

struct GlobalMemory {
    HGLOBAL handle = nullptr;
    explicit GlobalMemory(std::size_t bytes) : handle(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
    GlobalMemory(const GlobalMemory&) = delete;
    GlobalMemory& operator=(const GlobalMemory&) = delete;
    ~GlobalMemory() {
        if (handle) {
            GlobalFree(handle);
        }
    }
    HGLOBAL release() {
        HGLOBAL h = handle;
        handle = nullptr;
        return h;
    }
};

// The folder the picker opens at when the given one is not an existing folder: the
// user's profile folder.
std::optional<std::wstring> homeFolder() {
    CoTaskString path;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path.p)) || !path.p) {
        return std::nullopt;
    }
    return std::wstring(path.p);
}

// A link goes to the handler of its scheme only: a string without one (a file or
// program path, "C:..." included) or a file: URL is never handed to the shell, which
// would run a program it names.
bool isLinkToOpen(const std::string& uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || colon < 2) {
        return false;
    }
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(uri[0])) {
        return false;
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = uri[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
        scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return scheme != "file";
}

// Owns one BSTR.
struct Bstr {
    BSTR p = nullptr;
    explicit Bstr(const std::wstring& text)
        : p(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(p); }
};

// A VARIANT cleared on every way out.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v); }
};

std::string hresultText(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// The shell's dispatch object of the desktop's own Explorer, reached through its window list
// (IShellWindows), the desktop's top-level browser and its folder view. Null, with the step
// that failed in `why`, when the session has no such shell.
HRESULT desktopShell(IShellDispatch2** shell, std::string& why) {
    ComPtr<IShellWindows> windows;
    HRESULT result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_PPV_ARGS(windows.out()));
    if (FAILED(result)) {
        why = "no shell window list (" + hresultText(result) + ")";
        return result;
    }
    Variant desktopLocation;
    desktopLocation.v.vt = VT_I4;
    desktopLocation.v.lVal = CSIDL_DESKTOP;
    Variant none;
    long window = 0;
    ComPtr<IDispatch> desktop;
    result = windows->FindWindowSW(&desktopLocation.v, &none.v, SWC_DESKTOP, &window,
                                   SWFO_NEEDDISPATCH, desktop.out());
    if (result != S_OK || desktop.p == nullptr) {
        why = "no desktop window in the shell's list (" + hresultText(result) + ")";
        return FAILED(result) ? result : E_FAIL;
    }
    ComPtr<IServiceProvider> services;
    ComPtr<IShellBrowser> browser;
    ComPtr<IShellView> view;
    ComPtr<IDispatch> background;
    ComPtr<IShellFolderViewDual> folderView;
    ComPtr<IDispatch> application;
    if (FAILED(result = desktop->QueryInterface(IID_PPV_ARGS(services.out()))) ||
        FAILED(result =
                   services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(browser.out()))) ||
        FAILED(result = browser->QueryActiveShellView(view.out())) ||
        FAILED(result = view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(background.out()))) ||
        FAILED(result = background->QueryInterface(IID_PPV_ARGS(folderView.out()))) ||
        FAILED(result = folderView->get_Application(application.out())) ||
        FAILED(result = application->QueryInterface(IID_PPV_ARGS(shell)))) {
        why = "the desktop's folder view gave no shell object (" + hresultText(result) + ")";
        return result;
    }
    return S_OK;
}

class Win32DesktopServices final : public DesktopServices {
public:
    Win32DesktopServices() {
        // The clipboard's owner: SetClipboardData needs an open clipboard with an owner.
        owner_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    ~Win32DesktopServices() override {
        if (owner_) {
            DestroyWindow(owner_);
        }
    }
    Win32DesktopServices(const Win32DesktopServices&) = delete;
    Win32DesktopServices& operator=(const Win32DesktopServices&) = delete;

    FolderPick pickFolder(void* parentWindow, const std::filesystem::path& startFolder,
                          const std::string& title = {}) override {
        const FolderPick failed{FolderPick::Outcome::Failed, {}};
        // The dialog runs a modal loop; a second pick from inside it (a timer, a queued
        // click) would stack a second dialog on the first.
        if (picking_) {
            return failed;
        }
        HWND parent = static_cast<HWND>(parentWindow);
        if (parent && !IsWindow(parent)) {
            return failed;
        }
        ComScope com;
        ComPtr<IFileOpenDialog> dialog;
        if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(dialog.out())))) {
            return failed;
        }
        FILEOPENDIALOGOPTIONS options = 0;
        if (FAILED(dialog->GetOptions(&options)) ||
            FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM |
                                      FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR))) {
            return failed;
        }
        if (!title.empty()) {
            if (const std::optional<std::wstring> caption = wideFromUtf8(title)) {
                dialog->SetTitle(caption->c_str());  // the window's title, not the system's
            }
        }
        std::error_code error;
        const bool startExists = !startFolder.empty() && startFolder.is_absolute() &&
                                 std::filesystem::is_directory(startFolder, error);
        const std::optional<std::wstring> start =
            startExists ? std::optional<std::wstring>(startFolder.wstring()) : homeFolder();
        if (start) {
            ComPtr<IShellItem> folder;
            if (SUCCEEDED(SHCreateItemFromParsingName(start->c_str(), nullptr,
                                                      IID_PPV_ARGS(folder.out())))) {
                // SetFolder, not SetDefaultFolder: the dialog's memory of the last folder
                // must not win over the folder we were given.
                dialog->SetFolder(folder.p);
            }
        }

        picking_ = true;
        const HRESULT shown = dialog->Show(parent);
        picking_ = false;
        if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
            return {FolderPick::Outcome::Cancelled, {}};
        }
        if (FAILED(shown)) {
            return failed;
        }
        ComPtr<IShellItem> result;
        CoTaskString path;
        if (FAILED(dialog->GetResult(result.out())) ||
            FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path.p)) || !path.p) {
            return failed;
        }
        std::filesystem::path picked(path.p);
        if (!picked.is_absolute()) {
            return failed;
        }
        return {FolderPick::Outcome::Picked, std::move(picked)};
    }

    bool copyText(const std::string& text) override {
        const std::optional<std::wstring> wideText = wideFromUtf8(text);
        if (!wideText) {
            return false;
        }
        const std::size_t bytes = (wideText->size() + 1) * sizeof(wchar_t);
        GlobalMemory memory(bytes);
        if (!memory.handle) {
            return false;
        }
        void* target = GlobalLock(memory.handle);
        if (!target) {
            return false;
        }
        std::memcpy(target, wideText->c_str(), bytes);
        GlobalUnlock(memory.handle);

        OpenClipboardScope clipboard(owner_);
        if (!clipboard.open || !EmptyClipboard()) {
            return false;
        }
        if (!SetClipboardData(CF_UNICODETEXT, memory.handle)) {
            return false;
        }
        memory.release();  // the system owns it now
        return true;
    }

    void storeClipboard() override {
        // The text was handed over whole (no delayed rendering): the system keeps it after
        // the program ends, so nothing is left to hand over.
    }

    bool openUri(const std::string& uri) override { return openLink(uri).opened; }

private:
    HWND owner_ = nullptr;
    bool picking_ = false;
};

}  // namespace

LinkOpening openLink(const std::string& uri, ShellAccess access) {
    LinkOpening opening;
    const std::optional<std::wstring> wideUri =
        isLinkToOpen(uri) ? wideFromUtf8(uri) : std::nullopt;
    if (!wideUri) {
        opening.why = "not a link to open";
        return opening;
    }
    // The program runs as administrator, and a handler started by this process would too
    // (a browser with administrator rights, and every page it opens). So the link goes to
    // the desktop's own shell, which starts the handler in Explorer's process with the
    // user's normal rights. Only a session without that shell gets ShellExecuteW.
    ComScope com;
    ComPtr<IShellDispatch2> shell;
    std::string noShell = "the desktop's shell was not asked";
    if (access == ShellAccess::Desktop && SUCCEEDED(desktopShell(shell.out(), noShell))) {
        const Bstr file(*wideUri);
        Variant operation;
        operation.v.vt = VT_BSTR;
        operation.v.bstrVal = SysAllocString(L"open");
        Variant show;
        show.v.vt = VT_I4;
        show.v.lVal = SW_SHOWNORMAL;
        Variant none;
        const HRESULT result = shell->ShellExecute(file.p, none.v, none.v, operation.v, show.v);
        opening.route = LinkRoute::DesktopShell;
        opening.opened = file.p != nullptr && operation.v.bstrVal != nullptr && SUCCEEDED(result);
        opening.why = opening.opened
                          ? "opened through the desktop's shell, with the user's own rights"
                          : "the desktop's shell refused it (" + hresultText(result) + ")";
    } else {
        // Above 32 means the handler was started.
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", wideUri->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        opening.route = LinkRoute::ThisProcess;
        opening.opened = result > 32;
        opening.why = "no desktop shell to ask (" + noShell + "), so ShellExecuteW " +
                      (opening.opened ? "opened it with this program's rights" : "failed");
    }
    const auto line = wideFromUtf8("vesk2: link: " + opening.why + "\n");
    if (line) {
        OutputDebugStringW(line->c_str());
    }
    return opening;
}

std::unique_ptr<ui::DesktopServices> makeWin32DesktopServices() {
    return std::make_unique<Win32DesktopServices>();
}

}  // namespace desktop
