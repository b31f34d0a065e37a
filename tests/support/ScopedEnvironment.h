#pragma once

// Environment variables set for one test and put back as they were when it ends. On Windows
// the variables are set in the process's own (wide) environment, which the system reads
// (GetTempPathW reads TMP and TEMP there), and values are UTF-8 like every text of the
// program; a path is set as the path itself, so that it arrives whole in any script.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#ifdef _WIN32
#include "platform/TextCodec.h"
#endif

namespace testsupport {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { restore(); }

    // Sets `name` to `value` (UTF-8), or unsets it for nullopt; the first call for a name
    // remembers what was there before.
    void set(const std::string& name, std::optional<std::string> value) {
        remember(name);
        if (!value) {
            apply(name, std::nullopt);
            return;
        }
#ifdef _WIN32
        const auto units = platform::text::utf8ToUtf16(*value);
        apply(name, units ? Native(units->begin(), units->end()) : Native());
#else
        apply(name, *value);
#endif
    }

    // Sets `name` to the path `value`.
    void setPath(const std::string& name, const std::filesystem::path& value) {
        remember(name);
        apply(name, value.native());
    }

    // Puts every variable touched so far back as it was.
    void restore() {
        for (const auto& [name, value] : saved_) {
            apply(name, value);
        }
        saved_.clear();
    }

private:
    using Native = std::filesystem::path::string_type;

    void remember(const std::string& name) {
        if (saved_.count(name) == 0) {
            saved_[name] = current(name);
        }
    }

#ifdef _WIN32
    // Variable names are ASCII.
    static std::wstring wide(const std::string& name) {
        return {name.begin(), name.end()};
    }

    static std::optional<Native> current(const std::string& name) {
        const wchar_t* value = ::_wgetenv(wide(name).c_str());
        return value ? std::optional<Native>(value) : std::nullopt;
    }

    // _wputenv changes the C library's copy and the process's environment alike; an empty
    // value removes the variable.
    static void apply(const std::string& name, const std::optional<Native>& value) {
        ::_wputenv((wide(name) + L"=" + value.value_or(Native())).c_str());
    }
#else
    static std::optional<Native> current(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<Native>(value) : std::nullopt;
    }

    static void apply(const std::string& name, const std::optional<Native>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
#endif

    std::map<std::string, std::optional<Native>> saved_;
};

}  // namespace testsupport
