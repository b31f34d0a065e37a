#include "platform/ProcessScan.h"

#include <windows.h>
#include <tlhelp32.h>

#include "WideText.h"
#include "platform/UniqueHandle.h"

namespace platform {

std::optional<std::vector<RunningProgram>> scanRunningPrograms() {
    UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        return std::nullopt;
    }
    std::vector<RunningProgram> programs;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!::Process32FirstW(snapshot.get(), &entry)) {
        // An empty list still ends this way; any other failure means no list.
        return ::GetLastError() == ERROR_NO_MORE_FILES
                   ? std::optional<std::vector<RunningProgram>>(std::move(programs))
                   : std::nullopt;
    }
    do {
        entry.szExeFile[MAX_PATH - 1] = L'\0';
        std::wstring_view exe = entry.szExeFile;
        if (const auto slash = exe.find_last_of(L"\\/"); slash != exe.npos) {
            exe.remove_prefix(slash + 1);
        }
        // The snapshot gives the executable's file name; a name that is not valid UTF-16
        // cannot be the game's and is left out.
        if (auto name = windows::utf8FromWide(exe); name && !name->empty()) {
            programs.push_back({static_cast<int>(entry.th32ProcessID), std::move(*name)});
        }
        entry.dwSize = sizeof entry;
    } while (::Process32NextW(snapshot.get(), &entry));
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
        return std::nullopt;
    }
    return programs;
}

}  // namespace platform
