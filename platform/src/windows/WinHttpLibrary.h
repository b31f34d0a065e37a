#pragma once

// WinHTTP's entry points. winhttp.dll is no KnownDLL, so the program does not import it
// (Windows would look beside the executable first): it is loaded from the system folder on
// first use.

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

namespace platform::windows {

struct WinHttp {
    decltype(&::WinHttpAddRequestHeaders) addRequestHeaders;
    decltype(&::WinHttpCloseHandle) closeHandle;
    decltype(&::WinHttpConnect) connect;
    decltype(&::WinHttpCrackUrl) crackUrl;
    decltype(&::WinHttpGetIEProxyConfigForCurrentUser) getIEProxyConfigForCurrentUser;
    decltype(&::WinHttpGetProxyForUrl) getProxyForUrl;
    decltype(&::WinHttpOpen) open;
    decltype(&::WinHttpOpenRequest) openRequest;
    decltype(&::WinHttpQueryHeaders) queryHeaders;
    decltype(&::WinHttpReadData) readData;
    decltype(&::WinHttpReceiveResponse) receiveResponse;
    decltype(&::WinHttpSendRequest) sendRequest;
    decltype(&::WinHttpSetOption) setOption;
    decltype(&::WinHttpSetStatusCallback) setStatusCallback;
    decltype(&::WinHttpSetTimeouts) setTimeouts;
};

// Loaded on the first call from any thread; null when the library or one of the entry
// points is missing.
const WinHttp* winHttp();

}  // namespace platform::windows
