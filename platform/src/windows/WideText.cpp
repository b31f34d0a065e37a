#include "WideText.h"

#include <windows.h>

#include "platform/TextCodec.h"

namespace platform::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::optional<std::wstring> wideFromUtf8(std::string_view text) {
    auto wide = text::utf8ToUtf16(text);
    if (!wide) {
        return std::nullopt;
    }
    return std::wstring(wide->begin(), wide->end());
}

std::optional<std::string> utf8FromWide(std::wstring_view text) {
    return text::utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::error_code lastError() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace platform::windows
