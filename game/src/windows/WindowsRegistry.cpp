#include "game/WindowsRegistry.h"

#include <windows.h>

#include <vector>

namespace game {
namespace {

// The one owner of an open registry key.
class UniqueKey {
public:
    UniqueKey() = default;
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;
    ~UniqueKey() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }

    HKEY get() const { return key_; }
    HKEY* receive() { return &key_; }

private:
    HKEY key_ = nullptr;
};

HKEY rootKey(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// REG_SZ values, and REG_EXPAND_SZ values, which the system expands and then reports as
// REG_SZ (asking for REG_EXPAND_SZ itself would forbid the expansion).
constexpr DWORD kStringTypes = RRF_RT_REG_SZ;

}  // namespace

std::wstring readRegistryString(RegistryRoot root, std::wstring_view subKey,
                                std::wstring_view valueName, std::uint32_t extraAccess) {
    const std::wstring subKeyText(subKey);
    const std::wstring valueText(valueName);
    UniqueKey key;
    if (::RegOpenKeyExW(rootKey(root), subKeyText.c_str(), 0, KEY_QUERY_VALUE | extraAccess,
                        key.receive()) != ERROR_SUCCESS) {
        return {};
    }
    DWORD size = 0;
    if (::RegGetValueW(key.get(), nullptr, valueText.c_str(), kStringTypes, nullptr, nullptr,
                       &size) != ERROR_SUCCESS ||
        size < 2) {
        return {};
    }
    std::vector<wchar_t> buffer(size / 2 + 1, L'\0');
    DWORD capacity = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(key.get(), nullptr, valueText.c_str(), kStringTypes, nullptr, buffer.data(),
                       &capacity) != ERROR_SUCCESS) {
        return {};  // it changed in between, for example grew
    }
    return std::wstring(buffer.data());  // up to the first NUL
}

}  // namespace game
