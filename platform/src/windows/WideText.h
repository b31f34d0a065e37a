#pragma once

// Conversions between the program's UTF-8 text and Windows' UTF-16 (wchar_t) text, over
// the one strict codec; and the error code of the calling thread's last Win32 failure.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::windows {

// Nothing when `text` is not valid UTF-8.
std::optional<std::wstring> wideFromUtf8(std::string_view text);
// Nothing when `text` is not valid UTF-16 (a lone surrogate).
std::optional<std::string> utf8FromWide(std::wstring_view text);

// GetLastError() as an error code of the system category.
std::error_code lastError();

}  // namespace platform::windows
