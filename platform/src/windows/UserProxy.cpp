#include "UserProxy.h"

#include <memory>
#include <thread>

#include "WinHttpLibrary.h"
#include "platform/UniqueHandle.h"

namespace platform::windows {
namespace {

// How often a wait for a configuration script looks at the cancel flag and the clock.
constexpr DWORD kWaitSliceMs = 10;
// A script server that does not answer within this is taken for no answer.
constexpr int kScriptTimeoutMs = 10'000;

// Takes over a string WinHTTP allocated with GlobalAlloc.
std::wstring adopt(LPWSTR text) {
    std::wstring value = text != nullptr ? std::wstring(text) : std::wstring();
    if (text != nullptr) {
        ::GlobalFree(text);
    }
    return value;
}

// One question to a configuration script (or to automatic detection). The asking thread
// may give up waiting; the lookup then finishes on its own thread, which holds its share.
struct ScriptLookup {
    std::wstring url;
    std::wstring configUrl;
    bool autoDetect = false;
    UniqueHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Written by the lookup thread before `done` is set; read only after.
    bool answered = false;
    ProxyRoute route;
};

void runLookup(const std::shared_ptr<ScriptLookup>& lookup) {
    const WinHttp& api = *winHttp();
    // A session of its own, synchronous: this thread may outlive the exchange that asked.
    const HINTERNET session = api.open(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != nullptr) {
        api.setTimeouts(session, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs,
                        kScriptTimeoutMs);
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (lookup->autoDetect) {
            options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        if (!lookup->configUrl.empty()) {
            options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = lookup->configUrl.c_str();
        }
        WINHTTP_PROXY_INFO info{};
        BOOL found = api.getProxyForUrl(session, lookup->url.c_str(), &options, &info);
        if (!found && ::GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
            // The script's server asked who we are: once more, with the user's logon.
            options.fAutoLogonIfChallenged = TRUE;
            found = api.getProxyForUrl(session, lookup->url.c_str(), &options, &info);
        }
        if (found) {
            lookup->answered = true;
            lookup->route.proxy = adopt(info.lpszProxy);
            lookup->route.bypass = adopt(info.lpszProxyBypass);
            lookup->route.direct =
                info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || lookup->route.proxy.empty();
        }
        api.closeHandle(session);
    }
    ::SetEvent(lookup->done.get());
}

}  // namespace

UserProxySettings UserProxySettings::read() {
    UserProxySettings settings;
    const WinHttp* api = winHttp();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (api == nullptr || !api->getIEProxyConfigForCurrentUser(&config)) {
        return settings;
    }
    settings.autoDetect_ = config.fAutoDetect != FALSE;
    settings.configUrl_ = adopt(config.lpszAutoConfigUrl);
    settings.proxy_ = adopt(config.lpszProxy);
    settings.bypass_ = adopt(config.lpszProxyBypass);
    return settings;
}

std::optional<ProxyRoute> UserProxySettings::routeFor(
    const std::wstring& url, const std::atomic<bool>& cancel,
    std::chrono::steady_clock::time_point deadline) const {
    if (autoDetect_ || !configUrl_.empty()) {
        auto lookup = std::make_shared<ScriptLookup>();
        lookup->url = url;
        lookup->configUrl = configUrl_;
        lookup->autoDetect = autoDetect_;
        bool started = lookup->done.valid();
        if (started) {
            try {
                std::thread([lookup] { runLookup(lookup); }).detach();
            } catch (const std::system_error&) {
                started = false;
            }
        }
        while (started) {
            if (cancel.load() || std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;  // the lookup ends on its own thread
            }
            const DWORD waited = ::WaitForSingleObject(lookup->done.get(), kWaitSliceMs);
            if (waited == WAIT_OBJECT_0) {
                if (lookup->answered) {
                    return lookup->route;
                }
                break;  // no script, or it gave no answer: the settings by hand
            }
            if (waited != WAIT_TIMEOUT) {
                break;
            }
        }
    }
    ProxyRoute route;
    if (!proxy_.empty()) {
        route.direct = false;
        route.proxy = proxy_;
        route.bypass = bypass_;
    }
    return route;
}

}  // namespace platform::windows
