// The link check in front of the default browser, with any bytes as the link (links come
// from the remote document).
//
// Oracle: an accepted link starts with http:// or https://, holds no ASCII blank or control
// character, and has a host.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Check.h"
#include "ui/LinkValidation.h"
#include "ui/UrlHost.h"

namespace {

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string link(reinterpret_cast<const char*>(data), size);
    const auto host = ui::urlHost(link);
    if (!ui::isValidLinkUrl(link)) {
        return 0;
    }
    FUZZ_CHECK(startsWithIgnoringCase(link, "http://") || startsWithIgnoringCase(link, "https://"));
    for (const unsigned char c : link) {
        FUZZ_CHECK(c > 0x20 && c != 0x7F);
    }
    FUZZ_CHECK(host.has_value() && !host->empty());
    return 0;
}
