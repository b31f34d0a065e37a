#include "kit/XmlDocument.h"

#include <string>

#include "kit/Package.h"
#include "kit/Values.h"
#include "xml/XmlTreeBuilder.h"

namespace kit {

std::string_view XmlElement::attribute(std::string_view name) const {
    for (const Attribute& a : attributes_) {
        if (equalsNoCase(a.name, name)) {
            return a.value;
        }
    }
    return {};
}

bool XmlElement::hasAttribute(std::string_view name) const {
    for (const Attribute& a : attributes_) {
        if (equalsNoCase(a.name, name)) {
            return true;
        }
    }
    return false;
}

void XmlTreeBuilder::open(std::string name, int line, int column) {
    XmlElement& element = elements_.emplace_back();
    element.name_ = std::move(name);
    element.line_ = line;
    element.column_ = column;
    parents_.push_back(open_.empty() ? kNoParent : open_.back());
    open_.push_back(elements_.size() - 1);
}

void XmlTreeBuilder::addAttribute(std::string name, std::string value) {
    if (!open_.empty()) {
        elements_[open_.back()].attributes_.push_back({std::move(name), std::move(value)});
    }
}

void XmlTreeBuilder::addText(std::string_view text) {
    if (!open_.empty()) {
        elements_[open_.back()].text_.append(text);
    }
}

void XmlTreeBuilder::close() {
    if (!open_.empty()) {
        open_.pop_back();
    }
}

void XmlTreeBuilder::finish() {
    // The storage no longer grows, so pointers into it stay valid from here on.
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (parents_[i] != kNoParent) {
            elements_[parents_[i]].children_.push_back(&elements_[i]);
        }
    }
}

std::pair<int, int> XmlPositions::at(std::size_t offset) {
    if (offset > text_.size()) {
        return {0, 0};
    }
    if (offset < offset_) {
        offset_ = 0;
        line_ = 1;
        column_ = 1;
    }
    for (; offset_ < offset; ++offset_) {
        const auto byte = static_cast<unsigned char>(text_[offset_]);
        if (byte == '\n') {
            ++line_;
            column_ = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column_;  // count characters, not UTF-8 continuation bytes
        }
    }
    return {line_, column_};
}

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

bool XmlDocument::parse(std::string_view text, LoadError* error) {
    elements_.clear();
    auto fail = [&](LoadError why) {
        if (error) {
            *error = std::move(why);
        }
        elements_.clear();
        return false;
    };
    if (text.empty()) {
        return fail(LoadError{"expected an XML document, got an empty file", 0, 0});
    }
    if (text.size() > kMaxBytes) {
        return fail(LoadError{"expected an XML document of at most 4194304 bytes", 0, 0});
    }
    // XML allows no C0 control character besides tab, line feed and carriage return.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            auto [line, column] = XmlPositions(text).at(i);
            return fail(LoadError{"malformed XML: control character " + std::to_string(byte), line,
                                  column});
        }
    }
    XmlTreeBuilder builder(elements_);
    LoadError why;
    if (!parseXmlText(text, builder, why)) {
        return fail(std::move(why));
    }
    if (elements_.empty()) {
        return fail(LoadError{"expected a root element", 0, 0});
    }
    builder.finish();
    return true;
}

bool XmlDocument::load(const Package& package, std::string_view path, LoadError* error) {
    std::optional<std::string> bytes = package.read(path);
    if (!bytes) {
        elements_.clear();
        if (error) {
            *error = LoadError{"expected the file \"" + std::string(path) + "\" in the package"};
        }
        return false;
    }
    return parse(*bytes, error);
}

const XmlElement* XmlDocument::root() const {
    return elements_.empty() ? nullptr : &elements_.front();
}

std::pair<int, int> XmlDocument::position(const XmlElement* element) {
    if (!element) {
        return {0, 0};
    }
    return {element->line(), element->column()};
}

}  // namespace kit
