#include "RandomId.h"

#include <array>
#include <cstdint>
#include <random>

#include "platform/System.h"

namespace telemetry {

std::string randomHexId() {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::fillRandom(bytes)) {
        // The system's source is missing or failed: fall back on the library's.
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(device());
        }
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const auto byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

}  // namespace telemetry
