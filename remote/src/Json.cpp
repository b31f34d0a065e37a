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
        return enter();
    }
    bool key(std::string& key) {
        if (!openObjects_.back().insert(key).second) {
            why_ = "the key \"" + key + "\" appears twice in one object";
            return false;
        }
        return true;
    }
    bool end_object() {
        openObjects_.pop_back();
        --depth_;
        return true;
    }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        why_ = std::string("malformed JSON: ") + error.what();
        return false;
    }

    // Why the check stopped; empty while the text passes.
    const std::string& why() const { return why_; }

private:
    bool enter() {
        if (++depth_ > Object::kMaxDepth) {
            why_ = "nesting deeper than " + std::to_string(Object::kMaxDepth) + " levels";
            return false;
        }
        return true;
    }

    std::string why_;
    std::vector<std::unordered_set<std::string>> openObjects_;  // keys seen, per open object
    int depth_ = 0;
};

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Object> Object::parse(std::string_view text, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<Object> {
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return std::nullopt;
    };
    try {
        // The reader takes a NUL byte for the end of its input and would ignore whatever
        // follows; JSON allows no raw NUL anywhere, so one refuses the whole text.
        if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
            return refuse("a NUL byte at offset " + std::to_string(nul));
        }
        StructureCheck check;
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &check)) {
            return refuse(check.why().empty() ? "malformed JSON" : check.why());
        }
        auto document = std::make_shared<nlohmann::json>(
            nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false));
        // A failed parse yields a discarded value; numbers beyond a double's range fail here.
        if (document->is_discarded()) {
            return refuse("malformed JSON");
        }
        if (!document->is_object()) {
            return refuse("the top-level value is not an object");
        }
        const nlohmann::json* top = document.get();
        return Object(std::move(document), top);
    } catch (...) {  // memory exhaustion
        return refuse("out of memory");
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
