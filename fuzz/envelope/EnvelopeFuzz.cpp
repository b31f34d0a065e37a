// The envelope reader the reporter's tests use, with any bytes as the envelope.
//
// Oracle: what is read back writes out to bytes that read back to the same items.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Check.h"
#include "Envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto envelope = telemetry::Envelope::parse(bytes);
    if (!envelope) {
        return 0;
    }
    const auto again = telemetry::Envelope::parse(envelope->serialize());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->items().size() == envelope->items().size());
    for (std::size_t i = 0; i < envelope->items().size(); ++i) {
        FUZZ_CHECK(again->items()[i].payload == envelope->items()[i].payload);
    }
    return 0;
}
