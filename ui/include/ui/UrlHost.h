#pragma once

// Host extraction for absolute URLs after RFC 3986.

#include <optional>
#include <string>

namespace ui {

// The host of the absolute URL `url` (UTF-8): percent-decoding undone, an international
// name in its ASCII (punycode) form, an IPv6 literal without its brackets. Empty when the
// URL has an authority without a host ("https://@", "http://"); nullopt when `url` is not
// an absolute URL or cannot be parsed (a bad port, a broken IPv6 literal).
std::optional<std::string> urlHost(const std::string& url);

}  // namespace ui
