#include "XmlMarkup.h"

#include <algorithm>

namespace kit::detail {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

LineTable::LineTable(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            starts_.push_back(i + 1);
        }
    }
}

std::optional<std::size_t> LineTable::offset(std::uint32_t line, std::uint32_t unit) const {
    if (line == 0 || line > starts_.size()) {
        return std::nullopt;
    }
    std::size_t at = starts_[line - 1];
    std::uint32_t units = 1;
    while (units < unit && at < text_.size() && text_[at] != '\n') {
        const auto byte = static_cast<unsigned char>(text_[at]);
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;  // a supplementary character takes two units
        at = std::min(at + length, text_.size());
    }
    return at;
}

Misc skipMisc(std::string_view text, std::size_t at, bool prolog) {
    auto startsWith = [&](std::string_view what) { return text.substr(at, what.size()) == what; };
    for (;;) {
        while (at < text.size() && isSpace(text[at])) {
            ++at;
        }
        if (startsWith("<?")) {
            const std::size_t end = text.find("?>", at + 2);
            if (end == std::string_view::npos) {
                return {at, "unterminated processing instruction"};
            }
            at = end + 2;
        } else if (startsWith("<!--")) {
            const std::size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos) {
                return {at, "unterminated comment"};
            }
            at = end + 3;
        } else if (prolog && startsWith("<!DOCTYPE")) {
            const std::size_t start = at;
            int brackets = 0;
            bool closed = false;
            for (at += 9; at < text.size() && !closed; ++at) {
                const char c = text[at];
                if (c == '"' || c == '\'') {
                    const std::size_t close = text.find(c, at + 1);
                    if (close == std::string_view::npos) {
                        break;
                    }
                    at = close;
                } else if (startsWith("<!--")) {
                    const std::size_t end = text.find("-->", at + 4);
                    if (end == std::string_view::npos) {
                        break;
                    }
                    at = end + 2;
                } else if (c == '[') {
                    ++brackets;
                } else if (c == ']') {
                    --brackets;
                } else if (c == '>' && brackets <= 0) {
                    closed = true;
                }
            }
            if (!closed) {
                return {start, "unterminated document type declaration"};
            }
        } else {
            return {at, nullptr};
        }
    }
}

std::size_t TagCursor::nextStartTag() {
    for (;;) {
        const std::size_t open = skipToTag();
        if (open == text_.size() || text_[open + 1] != '/') {
            at_ = tagEnd(open);
            return open;
        }
        at_ = tagEnd(open);  // an end tag not yet passed: XmlLite reported it already
    }
}

std::size_t TagCursor::nextEndTag() {
    for (;;) {
        const std::size_t open = skipToTag();
        at_ = tagEnd(open);
        if (open == text_.size() || text_[open + 1] == '/') {
            return at_;
        }
    }
}

std::size_t TagCursor::skipToTag() {
    for (;;) {
        const std::size_t open = text_.find('<', at_);
        if (open == std::string_view::npos || open + 1 >= text_.size()) {
            return text_.size();
        }
        const std::string_view rest = text_.substr(open);
        std::string_view opening;
        std::string_view close;
        if (rest.starts_with("<!--")) {
            opening = "<!--";
            close = "-->";
        } else if (rest.starts_with("<![CDATA[")) {
            opening = "<![CDATA[";
            close = "]]>";
        } else if (rest.starts_with("<?")) {
            opening = "<?";
            close = "?>";
        } else {
            return open;
        }
        // The end is looked for after the opening: "<!-->" does not end the comment.
        const std::size_t end = text_.find(close, open + opening.size());
        at_ = end == std::string_view::npos ? text_.size() : end + close.size();
    }
}

std::size_t TagCursor::tagEnd(std::size_t open) const {
    char quote = 0;
    for (std::size_t i = open; i < text_.size(); ++i) {
        const char c = text_[i];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return text_.size();
}

}  // namespace kit::detail
