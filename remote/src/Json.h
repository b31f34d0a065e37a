#pragma once

// A small read-only view of a parsed JSON document with the failure rules the remote
// document relies on: every read names the type it wants and fails (std::nullopt) on any
// other type, null included. Parsing fails on malformed text and on a top level that is not
// an object.

#include <cstddef>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace boosters::json {

class Array;

// An object inside a parsed document. Shares ownership of the document, so views stay
// valid however long they are kept.
class Object {
public:
    // Parses `text` (UTF-8, no byte-order mark) as one whole document: the top-level value
    // must end the text, apart from white space. Fails on malformed JSON (a NUL byte
    // anywhere included), anything after the top-level value, a top level that is not an
    // object, a key repeated in any object, nesting deeper than kMaxDepth, and a number
    // beyond the range of a double. On failure `why`, when given, names the broken rule.
    static std::optional<Object> parse(std::string_view text, std::string* why = nullptr);

    // Containers nested deeper than this reject the document. The remote document needs 3.
    static constexpr int kMaxDepth = 64;

    // True when the key is present, whatever its value.
    bool hasKey(std::string_view key) const;
    // The member as a string; fails when absent or not a string.
    std::optional<std::string> string(std::string_view key) const;
    // The member as a boolean; fails when absent or not a boolean.
    std::optional<bool> boolean(std::string_view key) const;
    // The member as an array; fails when absent or not an array.
    std::optional<Array> array(std::string_view key) const;

private:
    friend class Array;
    Object(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* value)
        : document_(std::move(document)), value_(value) {}

    std::shared_ptr<const nlohmann::json> document_;
    const nlohmann::json* value_;  // an object within *document_
};

// An array inside a parsed document.
class Array {
public:
    std::size_t size() const;
    // Element `index` as an object; fails when out of range or not an object.
    std::optional<Object> objectAt(std::size_t index) const;

private:
    friend class Object;
    Array(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* value)
        : document_(std::move(document)), value_(value) {}

    std::shared_ptr<const nlohmann::json> document_;
    const nlohmann::json* value_;  // an array within *document_
};

}  // namespace boosters::json
