// The tool's process entry on Windows: the entry logic (app/Entry.h) over the Win32
// window host. A GUI program: it has no console of its own.

#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EntryWin32.h"

namespace {

std::string utf8FromWide(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// The command line as UTF-8 arguments, the program's name first.
std::vector<std::string> arguments() {
    std::vector<std::string> result;
    int count = 0;
    if (wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            result.push_back(utf8FromWide(argv[i]));
        }
        ::LocalFree(argv);
    }
    return result;
}

// A GUI program's standard output and error lead nowhere unless they were redirected by
// whoever started it. Those that were not go to the console of the parent process, if it
// has one: --help and --version, the self-check's lines and the failures.
void connectStandardStreams() {
    const auto unset = [](DWORD which) {
        const HANDLE handle = ::GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool output = unset(STD_OUTPUT_HANDLE);
    const bool error = unset(STD_ERROR_HANDLE);
    if ((output || error) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (output) {
            (void)std::freopen("CONOUT$", "w", stdout);
        }
        if (error) {
            (void)std::freopen("CONOUT$", "w", stderr);
        }
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // First of all: every DLL loaded from here on comes from the system folder, never from
    // the folder the executable sits in (a Downloads folder, where anyone's download may
    // have put a DLL of the same name), since the tool runs as administrator. The program
    // imports KnownDLLs only, which the system maps from its own copies; every other DLL is
    // loaded at run time, after this, and the DLLs those load in turn obey it too.
    if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return 1;  // no safe way to load the rest
    }
    connectStandardStreams();
    app::Win32EntryPlatform platform;
    return app::runEntry(arguments(), platform);
}
