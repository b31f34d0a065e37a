#pragma once

// The window's text table and the reader of the skin's language documents.
//
// A language document is "languages/<code>.xml" in the skin package, UTF-8 XML in one of
// two forms:
//   form A: root element `root`, texts as `<Text id="res_brand" value="..."/>`; an id
//           that starts with "res_" is stored without those four characters;
//   form B: root element `Language`, texts as `<String id="brand" value="..."/>`; ids
//           are stored as written.
// Element names are matched exactly (case-sensitive), attribute names without regard to
// case. Other elements, and elements nested deeper than the root's children, are ignored.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// Text id (without "res_") to text, both UTF-8.
using TextMap = std::map<std::string, std::string, std::less<>>;

// Reads one file of the skin package by its package path ("/"-separated, relative to the
// package root). Answers nullopt when the package holds no such file or it cannot be read.
using PackageFileReader = std::function<std::optional<std::string>(std::string_view path)>;

// Reads "languages/<code>.xml" from the package into texts, inserting and overwriting
// entries; nothing is removed. Element behaviour:
//   | element                                 | effect                           |
//   |-----------------------------------------|----------------------------------|
//   | no `id`, or (form A) the id "res_" only | skipped                          |
//   | no `value`                              | stored with an empty text        |
//   | an id seen before                       | the later text replaces the text |
// Answers false, with texts unchanged, when the code is not a plain language code
// (letters, digits, '-' and '_'), the file is missing, empty, larger than 4 MiB, not
// valid UTF-8 or not well-formed (text or a second element beside the root included), or
// its root element is neither `root` nor `Language`. A document without
// any text element still answers true.
bool loadLanguageFile(const PackageFileReader& package, std::string_view code, TextMap& texts);

// The texts of the language in effect. Starts empty with the code "zh-cn"; only a
// successful load() changes it, replacing the texts and the code together.
class LanguageTable {
public:
    // Loads "zh-cn" and, when code is exactly "en" or "zh-TW" and that document loads, lays
    // its texts over the Chinese ones (ids it lacks keep their Chinese text); the code in
    // effect is then that code, for every other code "zh-cn". False when the "zh-cn"
    // document does not load; the table then keeps what it had.
    bool load(const PackageFileReader& package, std::string_view code);

    // The text stored under id, or id itself when there is none.
    std::string text(std::string_view id) const;

    const std::string& code() const { return code_; }
    const TextMap& texts() const { return texts_; }

private:
    TextMap texts_;
    std::string code_ = "zh-cn";
};

}  // namespace ui
