#include "LayoutBuilder.h"

#include "kit/BoxLayout.h"
#include "kit/Button.h"
#include "kit/Container.h"
#include "kit/Label.h"
#include "kit/Values.h"
#include "kit/Window.h"

namespace kit {

namespace {
// Larger window sizes are not a screen's; such a value is ignored like any malformed one.
constexpr int kMaxWindowSide = 16384;
}  // namespace

LayoutBuilder::LayoutBuilder(Window& window, const XmlDocument& document)
    : window_(window), document_(document) {}

std::unique_ptr<Control> LayoutBuilder::build(LoadError* error) {
    auto fail = [&](std::string message, const XmlElement* where) -> std::unique_ptr<Control> {
        if (error) {
            auto [line, column] = document_.position(where);
            *error = LoadError{std::move(message), line, column};
        }
        return nullptr;
    };
    const XmlElement* top = document_.root();
    if (!top) {
        return fail("expected a layout document", top);
    }
    if (top->name() != "Window") {
        return fail("expected the root element <Window>, found <" + top->name() + ">", top);
    }
    readWindowAttributes(*top);
    std::unique_ptr<Control> root;
    for (const XmlElement* child : top->children()) {
        const std::string& tag = child->name();
        if (tag == "Font") {
            readFont(*child);
        } else if (tag == "Style") {
            std::string_view name = child->attribute("name");
            if (!name.empty()) {
                window_.addStyle(std::string(name), std::string(child->attribute("value")));
            }
        } else if (tag == "Default") {
            std::string_view name = child->attribute("name");
            if (!name.empty()) {
                window_.addDefault(std::string(name), std::string(child->attribute("value")));
            }
        } else if (!root) {
            root = createControl(*child, 0);
        }
        // Further control elements after the root are ignored.
    }
    if (!root) {
        return fail("expected a control element (the root control) inside <Window>", top);
    }
    return root;
}

void LayoutBuilder::readWindowAttributes(const XmlElement& element) {
    for (const XmlElement::Attribute& a : element.attributes()) {
        std::string_view name = a.name;
        std::string_view value = a.value;
        if (name == "size") {
            if (auto s = parseSize(value); s && s->width >= 0 && s->height >= 0 &&
                                           s->width <= kMaxWindowSide &&
                                           s->height <= kMaxWindowSide) {
                window_.initialSize_ = *s;
            }
        } else if (name == "mininfo") {
            if (auto s = parseSize(value)) {
                window_.minInfo_ = *s;
            }
        } else if (name == "maxinfo") {
            if (auto s = parseSize(value)) {
                window_.maxInfo_ = *s;
            }
        } else if (name == "caption") {
            if (auto r = parseRect(value)) {
                window_.caption_ = *r;
            }
        } else if (name == "roundcorner") {
            if (auto s = parseSize(value)) {
                window_.roundCorner_ = *s;
            }
        } else if (name == "layered") {
            window_.layered_ = parseBool(value).value_or(window_.layered_);
        } else if (name == "showshadow") {
            window_.showShadow_ = parseBool(value).value_or(window_.showShadow_);
        }
    }
}

void LayoutBuilder::readFont(const XmlElement& element) {
    std::optional<int> id = parseInt(element.attribute("id"));
    if (!id) {
        return;  // a font nobody can name
    }
    FontSpec spec;
    std::string_view face = element.attribute("name");
    if (!face.empty()) {
        spec.face = std::string(face);
    }
    if (auto size = parseInt(element.attribute("size")); size && *size > 0) {
        spec.size = *size;
    }
    spec.bold = parseBool(element.attribute("bold")).value_or(false);
    spec.underline = parseBool(element.attribute("underline")).value_or(false);
    spec.italic = parseBool(element.attribute("italic")).value_or(false);
    bool isDefault = parseBool(element.attribute("default")).value_or(false);
    window_.fonts().add(*id, std::move(spec), isDefault);
}

std::unique_ptr<Control> LayoutBuilder::instantiate(std::string_view tag) {
    if (tag == "Control") {
        return std::make_unique<Control>();
    }
    if (tag == "Label") {
        return std::make_unique<Label>();
    }
    if (tag == "Button") {
        return std::make_unique<Button>();
    }
    if (tag == "Container") {
        return std::make_unique<Container>();
    }
    if (tag == "VerticalLayout") {
        return std::make_unique<VerticalLayout>();
    }
    if (tag == "HorizontalLayout") {
        return std::make_unique<HorizontalLayout>();
    }
    return window_.createCustomControl(tag);
}

std::unique_ptr<Control> LayoutBuilder::createControl(const XmlElement& element, int depth) {
    std::string_view tag = element.name();
    std::unique_ptr<Control> control = instantiate(tag);
    if (!control) {
        return nullptr;  // unknown to the kit and to the factory: no control
    }
    // Back links first, so attributes can reach the window (scale, text resources).
    control->attach(&window_, nullptr);
    if (const std::string* defaults = window_.tagDefault(tag)) {
        window_.applyAttributeList(*control, *defaults);
    }
    for (const XmlElement::Attribute& a : element.attributes()) {
        window_.applyAttribute(*control, a.name, a.value);
    }
    Container* container = control->asContainer();
    if (container && depth < kMaxDepth) {
        for (const XmlElement* child : element.children()) {
            if (std::unique_ptr<Control> built = createControl(*child, depth + 1)) {
                container->add(std::move(built));
            }
        }
    }
    return control;
}

}  // namespace kit
