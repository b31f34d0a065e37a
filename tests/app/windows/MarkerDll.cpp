// A DLL that stands in for one a stranger planted beside the tool: when any process loads
// it, it leaves "<its own path>.loaded" beside itself and refuses to load. The planted-DLL
// test copies it under the names of the system DLLs the tool uses.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    wchar_t path[32768];
    const DWORD length = ::GetModuleFileNameW(self, path, 32768 - 8);
    if (length > 0 && length < 32768 - 8) {
        ::lstrcatW(path, L".loaded");
        const HANDLE marker = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) {
            ::CloseHandle(marker);
        }
    }
    return FALSE;  // the stranger's code ran; the program gets no DLL from it
}
