#pragma once

// The named mutexes behind SessionLock and MachineLock.

#include <string>
#include <string_view>

#include "platform/UniqueHandle.h"

namespace platform::windows {

// A mutex name for `name` in `nameSpace` ("Local\\" or "Global\\"); the namespace is
// added unless `name` carries it already. Empty when the rest is empty, holds a
// backslash or a NUL, or is not UTF-8.
std::wstring mutexName(std::wstring_view nameSpace, std::string_view name);

// Creates or opens the mutex `name`, not owned. `existed` tells whether it was there
// already. No handle when it cannot be created or opened.
UniqueHandle createMutex(const std::wstring& name, bool& existed);

}  // namespace platform::windows
