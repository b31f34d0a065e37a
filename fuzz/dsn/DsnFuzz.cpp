// The crash reporter's DSN parser with any bytes as the DSN (it comes from the environment).
//
// Oracle: an accepted DSN yields an endpoint on its own host and a header line without line
// breaks; its parts hold no character that could change the request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Check.h"
#include "Dsn.h"
#include "remote/AppVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto dsn = telemetry::Dsn::parse(text);
    if (!dsn) {
        return 0;
    }
    FUZZ_CHECK(!dsn->publicKey().empty());
    FUZZ_CHECK(!dsn->host().empty());
    FUZZ_CHECK(!dsn->projectId().empty());
    const std::string url = dsn->envelopeUrl();
    FUZZ_CHECK(url.rfind(dsn->scheme() + "://" + dsn->host(), 0) == 0);
    FUZZ_CHECK(url.find_first_of("@?# \r\n") == std::string::npos);
    const std::string header = dsn->authHeader("vesk2-translate", boosters::kVersionNumber);
    FUZZ_CHECK(header.find_first_of("\r\n") == std::string::npos);
    (void)dsn->isLoopback();
    return 0;
}
