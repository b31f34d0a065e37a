#include "remote/RemoteConfig.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Json.h"
#include "Utf8.h"
#include "remote/Response.h"

namespace boosters {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A string member that must be a string when present; U+0000 (raw or escaped) refuses it.
std::optional<std::string> readString(const json::Object& object, std::string_view key) {
    auto value = object.string(key);
    if (value && value->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return value;
}

// Absent: the empty string. Present: must read as a string.
std::optional<std::string> readOptionalString(const json::Object& object, std::string_view key) {
    if (!object.hasKey(key)) {
        return std::string();
    }
    return readString(object, key);
}

std::optional<RemoteConfig> interpret(std::string_view body) {
    if (body.empty() || body.size() > kMaxBodyBytes || !detail::isStrictUtf8(body)) {
        return std::nullopt;
    }
    if (body.starts_with(kByteOrderMark)) {
        body.remove_prefix(kByteOrderMark.size());
        // Exactly one mark is allowed; the JSON reader would skip a second one silently.
        if (body.starts_with(kByteOrderMark)) {
            return std::nullopt;
        }
    }
    const auto document = json::Object::parse(body);
    if (!document) {
        return std::nullopt;
    }

    RemoteConfig candidate;
    auto moreUrl = readOptionalString(*document, "moreUrl");
    if (!moreUrl) {
        return std::nullopt;
    }
    candidate.moreUrl = std::move(*moreUrl);
    if (document->hasKey("translationDisabled")) {
        const auto disabled = document->boolean("translationDisabled");
        if (!disabled) {
            return std::nullopt;
        }
        candidate.translationDisabled = *disabled;
    }
    if (document->hasKey("updateVersion")) {
        auto version = readString(*document, "updateVersion");
        if (!version) {
            return std::nullopt;
        }
        candidate.updateVersion = std::move(*version);  // present and empty: empty
    }
    auto updateUrl = readOptionalString(*document, "updateUrl");
    auto websiteUrl = readOptionalString(*document, "websiteUrl");
    if (!updateUrl || !websiteUrl) {
        return std::nullopt;
    }
    candidate.updateUrl = std::move(*updateUrl);
    candidate.websiteUrl = std::move(*websiteUrl);

    const auto items = document->array("items");
    if (!items) {
        return std::nullopt;
    }
    // Entries past the fourth are never looked at, so they cannot refuse the document.
    const std::size_t count = std::min(items->size(), kMaxBoosterItems);
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = items->objectAt(i);
        if (!entry) {
            return std::nullopt;
        }
        auto name = readOptionalString(*entry, "name");
        auto duration = readOptionalString(*entry, "duration");
        auto code = readOptionalString(*entry, "code");
        auto tutorialUrl = readOptionalString(*entry, "tutorialUrl");
        if (!name || !duration || !code || !tutorialUrl || name->empty()) {
            return std::nullopt;
        }
        candidate.items.push_back(BoosterItem{std::move(*name), std::move(*duration),
                                              std::move(*code), std::move(*tutorialUrl)});
    }
    return candidate;
}

}  // namespace

bool parseRemoteConfig(std::string_view body, RemoteConfig& out) {
    out = RemoteConfig{};
    try {
        auto parsed = interpret(body);
        if (!parsed) {
            return false;
        }
        out = std::move(*parsed);
        return true;
    } catch (...) {  // memory exhaustion: rejected like any other bad document
        out = RemoteConfig{};
        return false;
    }
}

bool isUpdateAvailable(const RemoteConfig& config) {
    return config.updateVersion != kAppVersion;
}

}  // namespace boosters
