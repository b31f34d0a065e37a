#include "ui/LanguageTable.h"

#include "LanguageXml.h"

namespace ui {
namespace {

constexpr std::string_view kDefaultCode = "zh-cn";
constexpr std::string_view kResourcePrefix = "res_";

// Codes name a file in the package; anything beyond a plain code is refused rather than
// turned into a path.
bool isPlainLanguageCode(std::string_view code) {
    if (code.empty() || code.size() > 32) {
        return false;
    }
    for (const char c : code) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool loadLanguageFile(const PackageFileReader& package, std::string_view code, TextMap& texts) {
    if (!package || !isPlainLanguageCode(code)) {
        return false;
    }
    const std::optional<std::string> bytes = package("languages/" + std::string(code) + ".xml");
    if (!bytes) {
        return false;
    }
    const std::optional<detail::LanguageXml> document = detail::readLanguageXml(*bytes);
    if (!document) {
        return false;
    }

    std::string_view textElement;
    bool stripPrefix = false;
    if (document->rootName == "root") {
        textElement = "Text";
        stripPrefix = true;
    } else if (document->rootName == "Language") {
        textElement = "String";
    } else {
        return false;
    }

    // Collected apart first, so that a failure above never leaves texts half-changed.
    TextMap loaded;
    for (const detail::LanguageXmlElement& element : document->children) {
        if (element.name != textElement) {
            continue;
        }
        std::string_view id = element.id;
        if (stripPrefix && id.starts_with(kResourcePrefix)) {
            id.remove_prefix(kResourcePrefix.size());
        }
        if (id.empty()) {
            continue;
        }
        loaded.insert_or_assign(std::string(id), element.value);
    }
    for (auto& [id, text] : loaded) {
        texts.insert_or_assign(id, std::move(text));
    }
    return true;
}

bool LanguageTable::load(const PackageFileReader& package, std::string_view code) {
    TextMap texts;
    if (!loadLanguageFile(package, kDefaultCode, texts)) {
        return false;
    }
    std::string effective(kDefaultCode);
    if ((code == "en" || code == "zh-TW") && loadLanguageFile(package, code, texts)) {
        effective = code;
    }
    texts_ = std::move(texts);
    code_ = std::move(effective);
    return true;
}

std::string LanguageTable::text(std::string_view id) const {
    const auto found = texts_.find(id);
    return found != texts_.end() ? found->second : std::string(id);
}

}  // namespace ui
