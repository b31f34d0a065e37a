// The XML parser on Windows: XmlLite, part of the system, loaded at run time from the
// system folder (windows/SystemLibrary.h). The markup before and after the root element is
// read here (with XmlMarkup.h); XmlLite reads the root element from a memory stream, as
// UTF-8, with DTDs prohibited. So a document type declaration is skipped and none of its
// entities is ever expanded, and the checks beside the root behave alike everywhere.

#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>
#include <xmllite.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "XmlMarkup.h"
#include "XmlTreeBuilder.h"
#include "windows/SystemLibrary.h"

namespace kit {

namespace {

using detail::LineTable;
using detail::Misc;
using detail::skipMisc;
using detail::TagCursor;

using CreateReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

struct XmlLite {
    CreateReaderFunction createReader = nullptr;
};

// Loaded once, from the system folder only, and kept for the life of the process.
const XmlLite& xmlLite() {
    static const XmlLite functions = [] {
        XmlLite f;
        f.createReader =
            windows::systemExport<CreateReaderFunction>(L"xmllite.dll", "CreateXmlReader");
        return f;
    }();
    return functions;
}

// Owns one COM reference.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (p_) {
            p_->Release();
        }
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** out() { return &p_; }

private:
    T* p_ = nullptr;
};

std::string utf8(const wchar_t* text, UINT length) {
    if (length == 0) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                              nullptr);
    }
    return out;
}

// What XmlLite's refusals mean, in the words the kit uses.
std::string describe(HRESULT hr) {
    switch (static_cast<unsigned long>(hr)) {
        case MX_E_INPUTEND:
            return "unexpected end of the document";
        case MX_E_ENCODING:
        case XML_E_INVALIDENCODING:
            return "invalid UTF-8";
        case WC_E_WHITESPACE:
            return "white space expected";
        case WC_E_SEMICOLON:
            return "';' expected";
        case WC_E_GREATERTHAN:
            return "'>' expected";
        case WC_E_QUOTE:
            return "a quote expected";
        case WC_E_EQUAL:
            return "'=' expected";
        case WC_E_LESSTHAN:
            return "'<' is not allowed here";
        case WC_E_HEXDIGIT:
        case WC_E_DIGIT:
        case XML_E_INVALID_DECIMAL:
        case XML_E_INVALID_HEXIDECIMAL:
        case XML_E_INVALID_UNICODE:
            return "invalid character reference";
        case WC_E_XMLCHARACTER:
            return "a character XML does not allow";
        case WC_E_NAMECHARACTER:
        case WC_E_NAME:
        case NC_E_QNAMECHARACTER:
        case NC_E_QNAMECOLON:
        case NC_E_NAMECOLON:
            return "invalid name";
        case WC_E_SYNTAX:
            return "syntax error";
        case WC_E_CDSECT:
        case WC_E_CDSECTEND:
            return "bad CDATA section";
        case WC_E_COMMENT:
            return "bad comment";
        case WC_E_ROOTELEMENT:
            return "a second root element";
        case WC_E_ELEMENTMATCH:
            return "start-end tags mismatch";
        case WC_E_UNIQUEATTRIBUTE:
            return "duplicate attribute";
        case WC_E_UNDECLAREDENTITY:
            return "undeclared entity";
        case WC_E_PI:
        case WC_E_QUESTIONMARK:
        case WC_E_XMLDECL:
        case WC_E_LEADINGXML:
            return "bad declaration or processing instruction";
        case WC_E_DTDPROHIBITED:
        case WC_E_DECLDOCTYPE:
            return "document type declaration not allowed here";
        case NC_E_UNDECLAREDPREFIX:
            return "undeclared namespace prefix";
        case SC_E_MAXELEMENTDEPTH:
            return "nesting too deep";
        default:
            break;
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string("error ") + code;
}

}  // namespace

bool parseXmlText(std::string_view text, XmlTreeBuilder& builder, LoadError& error) {
    XmlPositions positions(text);
    auto fail = [&](std::string message, std::optional<std::size_t> offset) {
        auto [line, column] = offset ? positions.at(*offset) : std::pair{0, 0};
        error = LoadError{std::move(message), line, column};
        return false;
    };
    // The markup before the root element is read here; XmlLite gets the text from the
    // root element on, so it never sees a DTD, and the XML declaration's encoding never
    // overrides UTF-8.
    std::size_t rootStart = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        rootStart = 3;
    }
    const Misc prolog = skipMisc(text, rootStart, true);
    if (prolog.damage) {
        return fail(std::string("malformed XML: ") + prolog.damage, prolog.end);
    }
    rootStart = prolog.end;
    if (rootStart == text.size()) {
        return fail("expected a root element", std::nullopt);
    }
    if (text[rootStart] != '<') {
        return fail("malformed XML: text outside the root element", rootStart);
    }
    const std::string_view body = text.substr(rootStart);
    const LineTable lines(body);

    const XmlLite& api = xmlLite();
    if (!api.createReader) {
        return fail("expected the system's XML reader (xmllite.dll)", std::nullopt);
    }
    ComRef<IXmlReader> reader;
    ComRef<IStream> stream;
    *stream.out() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                        static_cast<UINT>(body.size()));
    if (!stream.get() ||
        FAILED(api.createReader(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.out()),
                                nullptr))) {
        return fail("expected the system's XML reader to start", std::nullopt);
    }
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    reader->SetProperty(XmlReaderProperty_MaxElementDepth, 0);
    if (FAILED(reader->SetInput(stream.get()))) {
        return fail("expected the system's XML reader to take the text", std::nullopt);
    }
    // The offset in `text` of the reader's current node.
    auto readerOffset = [&]() -> std::optional<std::size_t> {
        UINT line = 0;
        UINT unit = 0;
        if (FAILED(reader->GetLineNumber(&line)) || FAILED(reader->GetLinePosition(&unit))) {
            return std::nullopt;
        }
        const std::optional<std::size_t> at = lines.offset(line, unit);
        return at ? std::optional(rootStart + *at) : std::nullopt;
    };

    TagCursor tags(text, rootStart);
    std::optional<std::size_t> rootEnd;
    // Every node takes at least one byte; more reads than bytes means the reader is stuck
    // (Wine's answers white space for ever at an unexpected end).
    std::size_t readsLeft = body.size() + 1;
    bool lastWasSpace = false;
    HRESULT hr = S_OK;
    XmlNodeType type = XmlNodeType_None;
    while (!rootEnd && (hr = reader->Read(&type)) == S_OK) {
        if (readsLeft-- == 0 || (type == XmlNodeType_Whitespace && lastWasSpace)) {
            return fail("malformed XML: unexpected end of the document", text.size());
        }
        lastWasSpace = type == XmlNodeType_Whitespace;
        switch (type) {
            case XmlNodeType_Element: {
                const std::size_t open = tags.nextStartTag();
                const WCHAR* name = nullptr;
                UINT length = 0;
                if (FAILED(reader->GetQualifiedName(&name, &length))) {
                    return fail("malformed XML: invalid name", open);
                }
                const bool empty = reader->IsEmptyElement() != FALSE;
                auto [line, column] = positions.at(open);
                builder.open(utf8(name, length), line, column);
                for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK;
                     a = reader->MoveToNextAttribute()) {
                    const WCHAR* value = nullptr;
                    UINT valueLength = 0;
                    if (FAILED(reader->GetQualifiedName(&name, &length)) ||
                        FAILED(reader->GetValue(&value, &valueLength))) {
                        return fail("malformed XML: bad attribute", readerOffset());
                    }
                    builder.addAttribute(utf8(name, length), utf8(value, valueLength));
                }
                if (empty) {
                    builder.close();
                    if (builder.depth() == 0) {
                        rootEnd = tags.position();
                    }
                }
                break;
            }
            case XmlNodeType_EndElement: {
                const std::size_t end = tags.nextEndTag();
                builder.close();
                if (builder.depth() == 0) {
                    rootEnd = end;
                }
                break;
            }
            case XmlNodeType_Text:
            case XmlNodeType_CDATA: {
                const WCHAR* value = nullptr;
                UINT length = 0;
                if (FAILED(reader->GetValue(&value, &length))) {
                    return fail("malformed XML: bad text", readerOffset());
                }
                builder.addText(utf8(value, length));
                break;
            }
            default:
                break;  // white space between elements, comments, processing instructions
        }
    }
    if (FAILED(hr)) {
        // Wine's positions may lag behind after an entity reference; the refusal is never
        // before the last tag read.
        return fail("malformed XML: " + describe(hr),
                    std::max(readerOffset().value_or(0), tags.position()));
    }
    if (!rootEnd) {
        return fail("malformed XML: unexpected end of the document", text.size());
    }
    // After the root element: nothing but white space, comments and processing
    // instructions.
    const Misc epilog = skipMisc(text, *rootEnd, false);
    if (epilog.damage) {
        return fail(std::string("malformed XML: ") + epilog.damage, epilog.end);
    }
    if (epilog.end < text.size()) {
        const bool element = text[epilog.end] == '<' && epilog.end + 1 < text.size() &&
                             text[epilog.end + 1] != '/' && text[epilog.end + 1] != '!';
        return fail(element ? "malformed XML: a second root element"
                            : "malformed XML: text outside the root element",
                    epilog.end);
    }
    return true;
}

}  // namespace kit
