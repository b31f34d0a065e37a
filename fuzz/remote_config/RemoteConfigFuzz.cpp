// The remote document reader with any bytes as the downloaded body.
//
// Oracle: a rejected body leaves the defaults and names a reason; an accepted one has no
// reason, no NUL byte anywhere in the body (JSON has no place for one), at most four rows,
// each with a name, and no text holding U+0000.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Check.h"
#include "remote/RemoteConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    boosters::RemoteConfig config;
    config.moreUrl = "left over from an earlier document";
    std::string reason = "left over";
    if (!boosters::parseRemoteConfig(body, config, reason)) {
        FUZZ_CHECK(config == boosters::RemoteConfig{});
        FUZZ_CHECK(!reason.empty());
        return 0;
    }
    FUZZ_CHECK(reason.empty());
    FUZZ_CHECK(body.find('\0') == std::string_view::npos);
    FUZZ_CHECK(config.items.size() <= boosters::kMaxBoosterItems);
    for (const auto& item : config.items) {
        FUZZ_CHECK(!item.name.empty());
        for (const auto* text : {&item.name, &item.duration, &item.code, &item.tutorialUrl}) {
            FUZZ_CHECK(text->find('\0') == std::string::npos);
        }
    }
    for (const auto* text :
         {&config.moreUrl, &config.updateVersion, &config.updateUrl, &config.websiteUrl}) {
        FUZZ_CHECK(text->find('\0') == std::string::npos);
    }
    return 0;
}
