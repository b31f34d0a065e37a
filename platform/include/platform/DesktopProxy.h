#pragma once

// The proxy the player has set for the desktop (GNOME's or KDE's network settings), for a
// libcurl transfer. Linux only; on Windows the HTTPS layer reads the user's settings itself.
//
// libcurl already honours the environment (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY,
// with no_proxy): when any of those is set, the environment rules and nothing is asked
// here. Otherwise GIO's proxy resolver is asked, which reads the desktop's settings
// (glib-networking's GNOME module, or libproxy for KDE and others), a configuration script
// included.

#if !defined(_WIN32)

#include <atomic>
#include <string>

namespace platform {

// A proxy URL as libcurl's CURLOPT_PROXY takes it ("http://host:port", "socks5://..."), or
// an empty text for "leave it to libcurl": the environment names a proxy, the desktop says
// direct, GIO or its proxy modules are missing, or the answer did not come within a few
// seconds. Returns soon after `cancel` is set, with an empty text.
std::string desktopProxyFor(const std::string& url, const std::atomic<bool>& cancel);

}  // namespace platform

#endif
