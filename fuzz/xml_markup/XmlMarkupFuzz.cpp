// The Windows XML reader's own reading of the text around XmlLite (kit/src/xml/XmlMarkup.h):
// the markup beside the root element, the walk over the tags, and XmlLite's positions
// turned into byte offsets, with any bytes as the document.
//
// The oracles: every offset lies inside the text; the tag walk moves forward on every
// step and reaches the end; where pugixml reads the document, the walk finds each of its
// elements' '<' in document order.

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "Check.h"
#include "XmlMarkup.h"

namespace {

using kit::detail::LineTable;
using kit::detail::Misc;
using kit::detail::skipMisc;
using kit::detail::TagCursor;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where skipMisc stops without damage, nothing it skips may start.
void checkMisc(std::string_view text, std::size_t from, bool prolog) {
    const Misc misc = skipMisc(text, from, prolog);
    FUZZ_CHECK(misc.end <= text.size());
    if (misc.damage || misc.end == text.size()) {
        return;
    }
    FUZZ_CHECK(misc.end >= from);
    const std::string_view rest = text.substr(misc.end);
    FUZZ_CHECK(!isSpace(rest.front()));
    FUZZ_CHECK(!rest.starts_with("<?") && !rest.starts_with("<!--"));
    FUZZ_CHECK(!prolog || !rest.starts_with("<!DOCTYPE"));
}

// Steps of the walk chosen by the text's own bytes.
void checkWalk(std::string_view text, std::size_t from) {
    TagCursor tags(text, from);
    std::size_t position = tags.position();
    for (std::size_t step = 0; position < text.size(); ++step) {
        FUZZ_CHECK(step <= text.size());  // every step moves on
        const bool start = (static_cast<unsigned char>(text[step % text.size()]) & 1) != 0;
        const std::size_t answer = start ? tags.nextStartTag() : tags.nextEndTag();
        FUZZ_CHECK(answer <= text.size());
        if (start && answer < text.size()) {
            FUZZ_CHECK(text[answer] == '<' && answer >= position);
        }
        FUZZ_CHECK(tags.position() > position && tags.position() <= text.size());
        position = tags.position();
    }
}

void checkLines(std::string_view text, std::string_view numbers) {
    const LineTable lines(text);
    FUZZ_CHECK(lines.offset(1, 1) == std::size_t{0});
    FUZZ_CHECK(!lines.offset(0, 1));
    std::uint32_t line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            FUZZ_CHECK(lines.offset(line, 1) == i + 1);
        }
    }
    FUZZ_CHECK(!lines.offset(line + 1, 1));
    for (std::size_t i = 0; i + 1 < numbers.size() && i < 64; i += 2) {
        const auto offset = lines.offset(static_cast<unsigned char>(numbers[i]) % (line + 1),
                                         static_cast<unsigned char>(numbers[i + 1]) * 97u);
        FUZZ_CHECK(!offset || *offset <= text.size());
    }
}

// The walk against pugixml: each element's '<', in document order, from the root's.
void checkAgainstPugixml(std::string_view text, std::size_t rootStart) {
    if (rootStart >= text.size() || text[rootStart] != '<') {
        return;
    }
    std::string buffer(text);
    pugi::xml_document document;
    if (!document.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_minimal,
                                      pugi::encoding_utf8)) {
        return;
    }
    const pugi::xml_node root = document.first_child();
    if (root.type() != pugi::node_element ||
        root.offset_debug() != static_cast<std::ptrdiff_t>(rootStart) + 1) {
        return;
    }
    TagCursor tags(text, rootStart);
    for (pugi::xml_node node = root; node;) {
        FUZZ_CHECK(tags.nextStartTag() + 1 == static_cast<std::size_t>(node.offset_debug()));
        // The next element in document order within the root.
        pugi::xml_node next =
            node.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
        while (!next && node != root) {
            for (next = node.next_sibling(); next && next.type() != pugi::node_element;
                 next = next.next_sibling()) {
            }
            if (!next) {
                node = node.parent();
            }
        }
        node = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    checkMisc(text, bom, true);
    const Misc prolog = skipMisc(text, bom, true);
    checkMisc(text, prolog.end, false);
    checkWalk(text, prolog.end);
    checkLines(text, text.substr(0, 64));
    if (!prolog.damage) {
        checkAgainstPugixml(text, prolog.end);
    }
    return 0;
}
