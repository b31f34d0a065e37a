// The remote document reader with any bytes as the downloaded body.
//
// Oracle: a rejected body leaves the defaults; an accepted one has at most four rows, each
// with a name, and no text holding U+0000.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Check.h"
#include "remote/RemoteConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    boosters::RemoteConfig config;
    config.moreUrl = "left over from an earlier document";
    if (!boosters::parseRemoteConfig(body, config)) {
        FUZZ_CHECK(config == boosters::RemoteConfig{});
        return 0;
    }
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
