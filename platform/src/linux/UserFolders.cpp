#include "platform/UserFolders.h"

#include <cstdlib>

namespace platform {
namespace {

// An environment variable's value when it is an absolute path; empty otherwise (the XDG
// rules tell programs to ignore relative values).
std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path homeFolder() {
    return absoluteFromEnvironment("HOME");
}

std::filesystem::path localDataFolder() {
    if (auto data = absoluteFromEnvironment("XDG_DATA_HOME"); !data.empty()) {
        return data;
    }
    if (auto home = homeFolder(); !home.empty()) {
        return home / ".local" / "share";
    }
    return {};
}

}  // namespace platform
