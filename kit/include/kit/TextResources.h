#pragma once

// The kit's text resources: a table from text id to text that controls with
// resourcetext="true" show instead of their own text. Filled from a language document:
// every child element of the root named "Text" (any case) with both an "id" and a
// "value" attribute (names in any case) stores value under id exactly as written, prefix
// included (for example "res_brand"); a later element with the same id replaces the text.

#include <map>
#include <string>
#include <string_view>

#include "kit/LoadError.h"

namespace kit {

class Package;
class XmlDocument;

class TextResources {
public:
    // The language code recorded with the table (informational, for example "zh-cn").
    void setLanguage(std::string code) { language_ = std::move(code); }
    const std::string& language() const { return language_; }

    // Adds the texts of `path` in the package; false (table unchanged) when the file is
    // missing, empty, too large or not well-formed.
    bool load(const Package& package, std::string_view path, LoadError* error = nullptr);
    void loadDocument(const XmlDocument& document);

    void set(std::string id, std::string text) { texts_[std::move(id)] = std::move(text); }
    void clear() { texts_.clear(); }

    // The text stored under `id`, or null.
    const std::string* find(std::string_view id) const;

    // What a resource-text control shows for `text`: the entry whose id equals it, or the
    // text itself when there is none.
    std::string_view resolve(std::string_view text) const;

    std::size_t size() const { return texts_.size(); }

private:
    std::string language_;
    std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace kit
