#include "platform/UserFolders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace platform {
namespace {

// A known folder's path; empty when the shell cannot name it.
std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::filesystem::path folder;
    if (SUCCEEDED(result) && path != nullptr) {
        folder = std::filesystem::path(path);
    }
    ::CoTaskMemFree(path);  // also when the call failed, as its documentation asks
    return folder;
}

}  // namespace

std::filesystem::path homeFolder() {
    return knownFolder(FOLDERID_Profile);
}

std::filesystem::path localDataFolder() {
    return knownFolder(FOLDERID_LocalAppData);
}

}  // namespace platform
