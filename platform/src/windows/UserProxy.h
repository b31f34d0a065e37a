#pragma once

// The proxy the user has set for this machine (Windows' proxy settings page, Internet
// Options, or an accelerator that sets the system proxy): automatic detection, a
// configuration script, or a proxy named by hand with its exceptions. WinHTTP's own default
// ignores all of these.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace platform::windows {

// Where one request goes.
struct ProxyRoute {
    bool direct = true;
    std::wstring proxy;   // WinHTTP's list form: "host:port", "https=host:port;http=..."
    std::wstring bypass;  // WinHTTP's exception list ("<local>;*.example.com"); may be empty
};

class UserProxySettings {
public:
    // The current user's settings; none (or unreadable) means a direct connection.
    static UserProxySettings read();

    // The route for `url`. Automatic detection and a configuration script are asked first
    // (WinHttpGetProxyForUrl); when they give no answer, the proxy named by hand, with its
    // exceptions; with none of these, a direct connection. Nothing when `cancel` was set or
    // `deadline` passed while a script was being asked: the script's server is waited for
    // in short slices, never beyond them.
    std::optional<ProxyRoute> routeFor(const std::wstring& url, const std::atomic<bool>& cancel,
                                       std::chrono::steady_clock::time_point deadline) const;

private:
    bool autoDetect_ = false;
    std::wstring configUrl_;
    std::wstring proxy_;
    std::wstring bypass_;
};

}  // namespace platform::windows
