#pragma once

// Registry values that a test sets for a while: each value remembers what was there (its
// type and bytes, or that there was none) and puts it back when the owner goes away; keys
// that had to be created for it are removed again when they are left empty. Under Wine
// the test prefix's registry is the one changed.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace gametest {

class ScopedRegistryValue {
public:
    // `view` is 0 (the default view), KEY_WOW64_32KEY or KEY_WOW64_64KEY.
    ScopedRegistryValue(HKEY root, std::wstring subKey, std::wstring name, REGSAM view)
        : root_(root), subKey_(std::move(subKey)), name_(std::move(name)), view_(view) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(root_, subKey_.c_str(), 0, KEY_QUERY_VALUE | view_, &key) ==
            ERROR_SUCCESS) {
            DWORD type = 0;
            DWORD size = 0;
            if (::RegQueryValueExW(key, name_.c_str(), nullptr, &type, nullptr, &size) ==
                ERROR_SUCCESS) {
                std::vector<BYTE> bytes(size);
                if (::RegQueryValueExW(key, name_.c_str(), nullptr, &type, bytes.data(), &size) ==
                    ERROR_SUCCESS) {
                    bytes.resize(size);
                    saved_ = Saved{type, std::move(bytes)};
                }
            }
            ::RegCloseKey(key);
        }
        remove();  // every test starts from "no value"
    }

    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

    ~ScopedRegistryValue() {
        if (saved_) {
            write(saved_->type, saved_->bytes.data(), static_cast<DWORD>(saved_->bytes.size()));
        } else {
            remove();
        }
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
            ::RegDeleteKeyExW(root_, it->c_str(), view_, 0);  // refused while not empty
        }
    }

    // A string value of `type` (REG_SZ or REG_EXPAND_SZ), its terminator included.
    void setString(const std::wstring& text, DWORD type = REG_SZ) {
        write(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    // Any type and bytes, exactly as given.
    void setRaw(DWORD type, const void* bytes, DWORD size) { write(type, bytes, size); }

    void remove() {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(root_, subKey_.c_str(), 0, KEY_SET_VALUE | view_, &key) ==
            ERROR_SUCCESS) {
            ::RegDeleteValueW(key, name_.c_str());
            ::RegCloseKey(key);
        }
    }

private:
    struct Saved {
        DWORD type;
        std::vector<BYTE> bytes;
    };

    void write(DWORD type, const void* bytes, DWORD size) {
        HKEY key = openCreating();
        ASSERT_NE(key, nullptr) << "cannot create the key for the test";
        EXPECT_EQ(
            ::RegSetValueExW(key, name_.c_str(), 0, type, static_cast<const BYTE*>(bytes), size),
            ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

    // Opens the key, creating the missing ones on its path one by one (so that each new
    // one can be removed at the end).
    HKEY openCreating() {
        HKEY current = nullptr;
        std::wstring path;
        std::size_t start = 0;
        while (start <= subKey_.size()) {
            const std::size_t end = std::min(subKey_.find(L'\\', start), subKey_.size());
            path = subKey_.substr(0, end);
            if (current != nullptr) {
                ::RegCloseKey(current);
                current = nullptr;
            }
            DWORD disposition = 0;
            if (::RegCreateKeyExW(root_, path.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_QUERY_VALUE | view_, nullptr, &current,
                                  &disposition) != ERROR_SUCCESS) {
                return nullptr;
            }
            if (disposition == REG_CREATED_NEW_KEY) {
                created_.push_back(path);
            }
            start = end + 1;
        }
        return current;
    }

    HKEY root_;
    std::wstring subKey_;
    std::wstring name_;
    REGSAM view_;
    std::optional<Saved> saved_;
    std::vector<std::wstring> created_;
};

}  // namespace gametest
