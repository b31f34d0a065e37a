// The kit's XML reader (kit::XmlDocument) with any bytes as the document: pugixml under it
// on Linux, XmlLite and the kit's own reading around it on Windows, where this program
// runs as a bounded sweep under Wine (support/SweepMain.cpp).
//
// The oracles: a parsed document has a root, and every element's line and column name a
// '<' in the text followed by the element's name (where the text is UTF-8); a refusal says what was
// expected, with a position inside the text when it has one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "Check.h"
#include "kit/XmlDocument.h"
#include "platform/TextCodec.h"

namespace {

// The line and column (as the kit counts them: characters, not UTF-8 continuation bytes)
// of every '<' in the text, with its offset.
std::map<std::pair<int, int>, std::size_t> openingBrackets(std::string_view text) {
    std::map<std::pair<int, int>, std::size_t> out;
    int line = 1;
    int column = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '<') {
            out.emplace(std::pair{line, column}, i);
        }
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kit::XmlDocument document;
    kit::LoadError error;
    int lines = 1;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    if (!document.parse(text, &error)) {
        FUZZ_CHECK(document.root() == nullptr);
        FUZZ_CHECK(error.message.starts_with("malformed XML: ") ||
                   error.message.starts_with("expected "));
        FUZZ_CHECK(error.line >= 0 && error.line <= lines);
        FUZZ_CHECK(error.line == 0 || error.column >= 1);
        return 0;
    }
    FUZZ_CHECK(document.root() != nullptr);
    const auto brackets = openingBrackets(text);
    const bool validText = platform::text::isValidUtf8(text);
    std::vector<const kit::XmlElement*> open{document.root()};
    std::size_t previous = 0;
    bool first = true;
    while (!open.empty()) {
        const kit::XmlElement* element = open.back();
        open.pop_back();
        const auto found = brackets.find({element->line(), element->column()});
        FUZZ_CHECK(found != brackets.end());
        const std::size_t at = found->second;
        // XmlLite reads names decoded: where the text is not UTF-8, a name may hold a
        // replacement character instead of the bytes.
        FUZZ_CHECK(!validText || text.substr(at + 1, element->name().size()) == element->name());
        // Document order: each element starts after the one before it.
        FUZZ_CHECK(first || at > previous);
        first = false;
        previous = at;
        const auto children = element->children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            open.push_back(*child);
        }
    }
    return 0;
}
