#include "remote/RemoteConfig.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "Json.h"
#include "platform/TextCodec.h"
#include "remote/Response.h"

namespace boosters {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads the document into a candidate and names the first rule it breaks. A reason is set
// exactly when the result is empty.
class Reader {
public:
    std::optional<RemoteConfig> read(std::string_view body);
    std::string reason;

private:
    std::nullopt_t refuse(std::string why) {
        reason = std::move(why);
        return std::nullopt;
    }

    // A string member that must be a string when present; U+0000 (raw or escaped) refuses it.
    std::optional<std::string> readString(const json::Object& object, std::string_view key,
                                          std::string_view where) {
        auto value = object.string(key);
        if (!value) {
            return refuse(std::string(where) + "\"" + std::string(key) + "\" is not a string");
        }
        if (value->find('\0') != std::string::npos) {
            return refuse(std::string(where) + "\"" + std::string(key) + "\" contains U+0000");
        }
        return value;
    }

    // Absent: the empty string. Present: must read as a string.
    std::optional<std::string> readOptionalString(const json::Object& object, std::string_view key,
                                                  std::string_view where = {}) {
        if (!object.hasKey(key)) {
            return std::string();
        }
        return readString(object, key, where);
    }
};

std::optional<RemoteConfig> Reader::read(std::string_view body) {
    if (body.empty()) {
        return refuse("the body is empty");
    }
    if (body.size() > kMaxBodyBytes) {
        return refuse("the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
    }
    if (!platform::text::isValidUtf8(body)) {
        return refuse("the body is not valid UTF-8");
    }
    if (body.starts_with(kByteOrderMark)) {
        body.remove_prefix(kByteOrderMark.size());
        // Exactly one mark is allowed; the JSON reader would skip a second one silently.
        if (body.starts_with(kByteOrderMark)) {
            return refuse("more than one byte-order mark");
        }
    }
    std::string jsonWhy;
    const auto document = json::Object::parse(body, &jsonWhy);
    if (!document) {
        return refuse(std::move(jsonWhy));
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
            return refuse("\"translationDisabled\" is not a boolean");
        }
        candidate.translationDisabled = *disabled;
    }
    if (document->hasKey("updateVersion")) {
        auto version = readString(*document, "updateVersion", {});
        if (!version) {
            return std::nullopt;
        }
        candidate.updateVersion = std::move(*version);  // present and empty: empty
    }
    auto updateUrl = readOptionalString(*document, "updateUrl");
    if (!updateUrl) {
        return std::nullopt;
    }
    auto websiteUrl = readOptionalString(*document, "websiteUrl");
    if (!websiteUrl) {
        return std::nullopt;
    }
    candidate.updateUrl = std::move(*updateUrl);
    candidate.websiteUrl = std::move(*websiteUrl);

    const auto items = document->array("items");
    if (!items) {
        return refuse(document->hasKey("items") ? "\"items\" is not an array"
                                                : "\"items\" is missing");
    }
    // Entries past the fourth are never looked at, so they cannot refuse the document.
    const std::size_t count = std::min(items->size(), kMaxBoosterItems);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string where = "items[" + std::to_string(i) + "]";
        const auto entry = items->objectAt(i);
        if (!entry) {
            return refuse(where + " is not an object");
        }
        const std::string member = where + ".";
        auto name = readOptionalString(*entry, "name", member);
        if (!name) {
            return std::nullopt;
        }
        if (name->empty()) {
            return refuse(where + " has no non-empty \"name\"");
        }
        auto duration = readOptionalString(*entry, "duration", member);
        if (!duration) {
            return std::nullopt;
        }
        auto code = readOptionalString(*entry, "code", member);
        if (!code) {
            return std::nullopt;
        }
        auto tutorialUrl = readOptionalString(*entry, "tutorialUrl", member);
        if (!tutorialUrl) {
            return std::nullopt;
        }
        candidate.items.push_back(BoosterItem{std::move(*name), std::move(*duration),
                                              std::move(*code), std::move(*tutorialUrl)});
    }
    return candidate;
}

}  // namespace

bool parseRemoteConfig(std::string_view body, RemoteConfig& out, std::string& reason) {
    out = RemoteConfig{};
    reason.clear();
    try {
        Reader reader;
        auto parsed = reader.read(body);
        if (!parsed) {
            reason = std::move(reader.reason);
            return false;
        }
        out = std::move(*parsed);
        return true;
    } catch (...) {  // memory exhaustion: rejected like any other bad document
        out = RemoteConfig{};
        reason = "out of memory";
        return false;
    }
}

bool parseRemoteConfig(std::string_view body, RemoteConfig& out) {
    std::string ignored;
    return parseRemoteConfig(body, out, ignored);
}

bool isUpdateAvailable(const RemoteConfig& config) {
    return config.updateVersion != kAppVersion;
}

}  // namespace boosters
