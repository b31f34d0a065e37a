#pragma once

// Builds a window's control tree from its layout document. Private to the kit.

#include <memory>

#include "kit/LoadError.h"
#include "kit/XmlDocument.h"

namespace kit {

class Control;
class Window;

class LayoutBuilder {
public:
    // Nesting deeper than this is not built (the deeper elements are dropped).
    static constexpr int kMaxDepth = 128;

    LayoutBuilder(Window& window, const XmlDocument& document);

    // Reads the Window element's attributes, fonts, styles and defaults into the window
    // and answers the root control, or null with what was expected and where.
    std::unique_ptr<Control> build(LoadError* error);

private:
    std::unique_ptr<Control> createControl(const XmlElement& element, int depth);
    std::unique_ptr<Control> instantiate(std::string_view tag);
    void readWindowAttributes(const XmlElement& element);
    void readFont(const XmlElement& element);

    Window& window_;
    const XmlDocument& document_;
};

}  // namespace kit
