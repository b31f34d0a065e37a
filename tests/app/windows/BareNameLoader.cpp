// The planted-DLL test's control: loads each DLL named on the command line by its bare
// name, with Windows' default search (the program's own folder first), as the tool must
// never do. Under the test's load order the marker DLLs beside it must load.

#include <windows.h>
// After windows.h:
#include <shellapi.h>

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return 2;
    }
    for (int i = 1; i < count; ++i) {
        if (HMODULE module = ::LoadLibraryW(arguments[i])) {
            ::FreeLibrary(module);
        }
    }
    ::LocalFree(arguments);
    return 0;
}
