#include "Json.h"

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace boosters::json {
namespace {

// A first, cheap pass over the text that builds nothing and refuses what the document
// reader would otherwise accept silently: a key repeated in one object (the reader keeps
// the last one, another reader might keep the first) and nesting deeper than kMaxDepth.
// (The reader's own per-value callback would do the same but costs about 70 times more.)
class StructureCheck {
public:
    using Json = nlohmann::json;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) {
        openObjects_.emplace_back();
        return ++depth_ <= Object::kMaxDepth;
    }
    bool key(std::string& key) { return openObjects_.back().insert(key).second; }
    bool end_object() {
        openObjects_.pop_back();
        --depth_;
        return true;
    }
    bool start_array(std::size_t) { return ++depth_ <= Object::kMaxDepth; }
    bool end_array() {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    std::vector<std::unordered_set<std::string>> openObjects_;  // keys seen, per open object
    int depth_ = 0;
};

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Object> Object::parse(std::string_view text) {
    try {
        StructureCheck check;
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &check)) {
            return std::nullopt;
        }
        auto document = std::make_shared<nlohmann::json>(
            nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false));
        // A failed parse yields a discarded value; numbers beyond a double's range fail here.
        if (!document->is_object()) {
            return std::nullopt;
        }
        const nlohmann::json* top = document.get();
        return Object(std::move(document), top);
    } catch (...) {  // memory exhaustion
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
