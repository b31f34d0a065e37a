#pragma once

// Private to the kit: what a platform's XML parser feeds while it reads one document,
// and the parser itself. Each platform has one parse function.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/LoadError.h"
#include "kit/XmlDocument.h"

namespace kit {

// Collects elements in document order into a flat list; finish() links the children.
class XmlTreeBuilder {
public:
    explicit XmlTreeBuilder(std::vector<XmlElement>& elements) : elements_(elements) {}

    void open(std::string name, int line, int column);
    void addAttribute(std::string name, std::string value);
    void addText(std::string_view text);
    void close();
    // Links every element to its parent; call once, after the last element is closed.
    void finish();

    // Elements open now (0 outside the root element).
    std::size_t depth() const { return open_.size(); }
    std::size_t count() const { return elements_.size(); }

private:
    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

    std::vector<XmlElement>& elements_;
    std::vector<std::size_t> parents_;
    std::vector<std::size_t> open_;
};

// Turns byte offsets of one text into 1-based line and column (characters, not UTF-8
// continuation bytes). Offsets asked for in increasing order cost one pass in all.
class XmlPositions {
public:
    explicit XmlPositions(std::string_view text) : text_(text) {}
    std::pair<int, int> at(std::size_t offset);

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    int line_ = 1;
    int column_ = 1;
};

// Parses `text` (not empty, at most XmlDocument::kMaxBytes, free of the control
// characters XML forbids) into `builder`. Refuses a document that is not well-formed,
// text or a second element beside the root, and an empty document; `error` then says what
// and where, the message starting "malformed XML: " or "expected ".
bool parseXmlText(std::string_view text, XmlTreeBuilder& builder, LoadError& error);

}  // namespace kit
