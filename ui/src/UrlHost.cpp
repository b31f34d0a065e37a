#include "ui/UrlHost.h"

#include <glib.h>

namespace ui {

std::optional<std::string> urlHost(const std::string& url) {
    // GLib's strings end at the first NUL; a URL with one inside has no host to give.
    if (url.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // Relaxed parsing: links are pasted by people, and a stray '%' in a query is no reason
    // to refuse a link whose host is plain.
    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_PARSE_RELAXED, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // No host at all (null) means no authority, as in "mailto:x".
    const char* host = g_uri_get_host(uri);
    std::optional<std::string> result;
    if (host != nullptr) {
        result = host;
    }
    g_uri_unref(uri);
    return result;
}

}  // namespace ui
