// The other side of the desktop services' tests, a program of its own:
//   DesktopHelper copy <text>          copies <text> (UTF-8) and ends at once
//   DesktopHelper record <file> <arg>  a link handler: writes <arg> (UTF-8) to <file>

#include <windows.h>

#include <fstream>
#include <string>

#include "desktop/Win32DesktopServices.h"

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    }
    return out;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) {
        return 2;
    }
    const std::wstring mode = argv[1];
    int code = 2;
    if (mode == L"copy") {
        code = desktop::makeWin32DesktopServices()->copyText(utf8(argv[2])) ? 0 : 1;
    } else if (mode == L"record" && argc == 4) {
        // Written beside and renamed, so that the test never reads half a file.
        const std::wstring file = argv[2];
        std::ofstream((file + L".tmp").c_str(), std::ios::binary) << utf8(argv[3]);
        code =
            MoveFileExW((file + L".tmp").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
    }
    LocalFree(argv);
    return code;
}
