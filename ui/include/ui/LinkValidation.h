#pragma once

// The check every link passes before it is handed to the default browser.

#include <cstddef>
#include <string>

namespace ui {

// The most UTF-16 code units a link may have.
inline constexpr std::size_t kMaxLinkUtf16Units = 8192;

// True when `link` (UTF-8) is an openable http or https link with a host name:
//  1. valid UTF-8, not empty, at most kMaxLinkUtf16Units UTF-16 units (a character beyond
//     U+FFFF counts as two);
//  2. no white-space character (Unicode White_Space, e.g. U+00A0, U+3000) and no control
//     character (U+0000-U+001F, U+007F-U+009F) anywhere;
//  3. starts with "https://" or "http://", letter case ignored;
//  4. a URL parser finds a non-empty host in it.
bool isValidLinkUrl(const std::string& link);

}  // namespace ui
