#pragma once

// Private to the kit: the part of the Windows XML reader that reads the text itself rather
// than through XmlLite (kit/src/xml/XmlParserXmlLite.cpp): the markup before and after the
// root element, the walk over the tags XmlLite reports, and its positions turned into byte
// offsets. Portable, so the fuzz programs build it on Linux too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kit::detail {

// Line starts of the text, to turn XmlLite's positions (line, UTF-16 unit within it) into
// byte offsets and then into the kit's characters.
class LineTable {
public:
    explicit LineTable(std::string_view text);

    // The byte offset of the 1-based `line` and UTF-16 `unit` (1-based); nothing when
    // XmlLite gave no usable position.
    std::optional<std::size_t> offset(std::uint32_t line, std::uint32_t unit) const;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// Where the markup beside the root element ends: after white space, comments, processing
// instructions (the XML declaration among them) and, before the root, a document type
// declaration, which is skipped whole so that none of its entities is ever expanded.
struct Misc {
    std::size_t end = 0;
    const char* damage = nullptr;  // what is unterminated, if anything
};

// Skips such markup from `at`; `prolog`: before the root element.
Misc skipMisc(std::string_view text, std::size_t at, bool prolog);

// Walks the tags of a root element that XmlLite has already read, one tag per node it
// reported, to give each element the offset of its '<' and to find where the root ends.
// XmlLite's own line positions are not used for that: Wine's drift after an entity
// reference. Text holds no raw '<', so every '<' starts markup.
class TagCursor {
public:
    TagCursor(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    // The offset of the next start tag's '<'; the cursor moves past the tag.
    std::size_t nextStartTag();

    // Moves past the next end tag and answers where it ends.
    std::size_t nextEndTag();

    // Where the last tag passed ends.
    std::size_t position() const { return at_; }

private:
    // The next '<' of a tag, past comments, CDATA sections and processing instructions.
    std::size_t skipToTag();

    // Just past the '>' of the tag at `open`, quoted attribute values skipped.
    std::size_t tagEnd(std::size_t open) const;

    std::string_view text_;
    std::size_t at_;
};

}  // namespace kit::detail
