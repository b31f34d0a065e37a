/*
 * Builds checked mutex names and creates or opens named mutexes. A caller gets a non-empty name
 * from mutexName before passing it to createMutex.
 */
#include "NamedMutex.h"

#include <windows.h>

#include "WideText.h"

namespace platform::windows {

std::wstring mutexName(std::wstring_view nameSpace, std::string_view name) {
    auto wide = wideFromUtf8(name);
    if (!wide) {
        return {};
    }
    std::wstring_view rest = *wide;
    if (rest.starts_with(nameSpace)) {
        rest.remove_prefix(nameSpace.size());
    }
    // With nameSpace "Global\\", the name "Global\\app" leaves "app" and gives "Global\\app",
    // while "Local\\app" keeps its backslash and gives empty.
    if (rest.empty() || rest.find_first_of(std::wstring_view(L"\\\0", 2)) != rest.npos ||
        rest.size() > MAX_PATH) {
        return {};
    }
    return std::wstring(nameSpace) + std::wstring(rest);
}

UniqueHandle createMutex(const std::wstring& name, bool& existed) {
    ::SetLastError(ERROR_SUCCESS);
    UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    // CreateMutexW returns a valid handle for an existing mutex as well, so the last error was
    // cleared first.
    existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    return mutex;
}

}  // namespace platform::windows
