#include "WinHttpLibrary.h"

#include "SystemLibrary.h"

namespace platform::windows {
namespace {

template <typename Function>
bool resolve(HMODULE module, const char* name, Function& entry) {
    entry = exportOf<Function>(module, name);
    return entry != nullptr;
}

const WinHttp* load() {
    const HMODULE module = systemLibrary(L"winhttp.dll");
    if (module == nullptr) {
        return nullptr;
    }
    static WinHttp api;
    const bool complete = resolve(module, "WinHttpAddRequestHeaders", api.addRequestHeaders) &&
                          resolve(module, "WinHttpCloseHandle", api.closeHandle) &&
                          resolve(module, "WinHttpConnect", api.connect) &&
                          resolve(module, "WinHttpCrackUrl", api.crackUrl) &&
                          resolve(module, "WinHttpGetIEProxyConfigForCurrentUser",
                                  api.getIEProxyConfigForCurrentUser) &&
                          resolve(module, "WinHttpGetProxyForUrl", api.getProxyForUrl) &&
                          resolve(module, "WinHttpOpen", api.open) &&
                          resolve(module, "WinHttpOpenRequest", api.openRequest) &&
                          resolve(module, "WinHttpQueryHeaders", api.queryHeaders) &&
                          resolve(module, "WinHttpReadData", api.readData) &&
                          resolve(module, "WinHttpReceiveResponse", api.receiveResponse) &&
                          resolve(module, "WinHttpSendRequest", api.sendRequest) &&
                          resolve(module, "WinHttpSetOption", api.setOption) &&
                          resolve(module, "WinHttpSetStatusCallback", api.setStatusCallback) &&
                          resolve(module, "WinHttpSetTimeouts", api.setTimeouts);
    return complete ? &api : nullptr;
}

}  // namespace

const WinHttp* winHttp() {
    static const WinHttp* const api = load();  // thread-safe one-time initialisation
    return api;
}

}  // namespace platform::windows
