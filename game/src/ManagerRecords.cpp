#include "ManagerRecords.h"

#include <yaml-cpp/yaml.h>

#include <exception>
#include <initializer_list>
#include <nlohmann/json.hpp>

namespace game::records {
namespace {

// The text of the scalar reached from the document's root through the maps named by
// `keys`; nothing when the document does not parse or any step is missing or of another
// kind. A null ("~", "null", nothing) is no text.
std::optional<std::string> yamlText(std::string_view yaml,
                                    std::initializer_list<std::string_view> keys) {
    if (yaml.size() > kMaxRecordBytes) {
        return std::nullopt;
    }
    try {
        YAML::Node node = YAML::Load(std::string(yaml));
        for (const std::string_view key : keys) {
            if (!node.IsDefined() || !node.IsMap()) {
                return std::nullopt;
            }
            // Looked up through a const node: the other operator[] adds the key, and
            // assigning nodes writes through them, so each step rebinds with reset().
            const YAML::Node& map = node;
            node.reset(map[std::string(key)]);
        }
        if (!node.IsDefined() || !node.IsScalar()) {
            return std::nullopt;
        }
        return node.Scalar();
    } catch (const std::exception&) {
        return std::nullopt;  // YAML::Exception for bad documents, or no memory
    }
}

nlohmann::json parseJson(std::string_view json) {
    if (json.size() > kMaxRecordBytes) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    try {
        return nlohmann::json::parse(json, nullptr, false);
    } catch (const std::exception&) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

std::optional<std::string> jsonText(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

std::optional<std::string> lutrisGamePath(std::string_view yaml) {
    return yamlText(yaml, {"system", "game_path"});
}

LutrisGame lutrisGame(std::string_view yaml) {
    return {yamlText(yaml, {"game", "prefix"}), yamlText(yaml, {"game", "exe"})};
}

std::optional<std::string> bottlesCustomPath(std::string_view yaml) {
    return yamlText(yaml, {"custom_bottles_path"});
}

std::optional<std::string> bottlesPlaceholderPath(std::string_view yaml) {
    return yamlText(yaml, {"Path"});
}

HeroicSettings heroicSettings(std::string_view json) {
    HeroicSettings settings;
    const auto document = parseJson(json);
    if (!document.is_object()) {
        return settings;
    }
    const auto defaults = document.find("defaultSettings");
    if (defaults == document.end()) {
        return settings;
    }
    for (const char* key : {"defaultWinePrefixDir", "defaultWinePrefix"}) {
        if (auto folder = jsonText(*defaults, key); folder && !folder->empty()) {
            settings.prefixFolders.push_back(std::move(*folder));
        }
    }
    settings.sharedPrefix = jsonText(*defaults, "winePrefix");
    return settings;
}

std::optional<std::string> heroicGamePrefix(std::string_view json, std::string_view app) {
    const auto document = parseJson(json);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto game = document.find(app);
    if (game == document.end()) {
        return std::nullopt;
    }
    return jsonText(*game, "winePrefix");
}

}  // namespace game::records
