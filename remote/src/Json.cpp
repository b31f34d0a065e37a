#include "Json.h"

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace boosters::json {
namespace {

// Thrown from the parse callback to stop at the first structural refusal.
struct Refused {};

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Object> Object::parse(std::string_view text) {
    // Keys seen so far, one set per object being parsed. A repeated key would leave the
    // document's meaning to the reader, so it rejects the document.
    std::vector<std::unordered_set<std::string>> openObjects;
    const nlohmann::json::parser_callback_t watch =
        [&openObjects](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            using Event = nlohmann::json::parse_event_t;
            switch (event) {
                case Event::object_start:
                case Event::array_start:
                    if (depth >= kMaxDepth) {
                        throw Refused{};
                    }
                    if (event == Event::object_start) {
                        openObjects.emplace_back();
                    }
                    break;
                case Event::object_end:
                    openObjects.pop_back();
                    break;
                case Event::key:
                    if (openObjects.empty() ||
                        !openObjects.back().insert(parsed.get<std::string>()).second) {
                        throw Refused{};
                    }
                    break;
                default:
                    break;
            }
            return true;
        };
    try {
        auto document = std::make_shared<nlohmann::json>(
            nlohmann::json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false));
        // A failed parse yields a discarded value; non-finite numbers count as failures.
        if (!document->is_object()) {
            return std::nullopt;
        }
        const nlohmann::json* top = document.get();
        return Object(std::move(document), top);
    } catch (...) {  // Refused, or memory exhaustion
        return std::nullopt;
    }
}

bool Object::hasKey(std::string_view key) const {
    return member(*value_, key) != nullptr;
}

std::optional<std::string> Object::string(std::string_view key) const {
    const nlohmann::json* value = member(*value_, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get_ref<const std::string&>();
}

std::optional<bool> Object::boolean(std::string_view key) const {
    const nlohmann::json* value = member(*value_, key);
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<Array> Object::array(std::string_view key) const {
    const nlohmann::json* value = member(*value_, key);
    if (value == nullptr || !value->is_array()) {
        return std::nullopt;
    }
    return Array(document_, value);
}

std::size_t Array::size() const {
    return value_->size();
}

std::optional<Object> Array::objectAt(std::size_t index) const {
    if (index >= value_->size()) {
        return std::nullopt;
    }
    const nlohmann::json& element = (*value_)[index];
    if (!element.is_object()) {
        return std::nullopt;
    }
    return Object(document_, &element);
}

}  // namespace boosters::json
