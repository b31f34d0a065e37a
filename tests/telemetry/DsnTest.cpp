#include <gtest/gtest.h>

#include "Dsn.h"

namespace telemetry {
namespace {

struct DsnCase {
    const char* dsn;
    const char* endpoint;  // null: must not parse
    const char* auth;      // expected X-Sentry-Auth value for client "c/1"
};

TEST(Dsn, EndpointAndAuthentication) {
    const DsnCase cases[] = {
        {"https://0123abcd@reports.example.com/42", "https://reports.example.com/api/42/envelope/",
         "Sentry sentry_key=0123abcd, sentry_version=7, sentry_client=c/1"},
        {"https://key@reports.example.com:8443/base/sub/42/",
         "https://reports.example.com:8443/base/sub/api/42/envelope/",
         "Sentry sentry_key=key, sentry_version=7, sentry_client=c/1"},
        {"HTTPS://key@Reports.Example.COM/7", "https://reports.example.com/api/7/envelope/",
         nullptr},
        {"http://key:secret@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope/",
         "Sentry sentry_key=key, sentry_version=7, sentry_client=c/1, sentry_secret=secret"},
        {"https://key@[::1]:443/5", "https://[::1]:443/api/5/envelope/", nullptr},
        // Not DSNs.
        {"", nullptr, nullptr},
        {"reports.example.com/42", nullptr, nullptr},
        {"ftp://key@reports.example.com/42", nullptr, nullptr},
        {"https://reports.example.com/42", nullptr, nullptr},        // no key
        {"https://@reports.example.com/42", nullptr, nullptr},       // empty key
        {"https://key@reports.example.com", nullptr, nullptr},       // no project
        {"https://key@reports.example.com/", nullptr, nullptr},      // empty project
        {"https://key@/42", nullptr, nullptr},                       // no host
        {"https://key@reports.example.com:0/42", nullptr, nullptr},  // bad ports
        {"https://key@reports.example.com:99999/42", nullptr, nullptr},
        {"https://key@reports.example.com:80x/42", nullptr, nullptr},
        {"https://key@reports.example.com/42?x=1", nullptr, nullptr},
        {"https://key@reports.example.com/42#f", nullptr, nullptr},
        {"https://key@reports example.com/42", nullptr, nullptr},
        {"https://ke\r\ny@reports.example.com/42", nullptr, nullptr},  // header injection
        {"https://key@reports.example.com/a b/42", nullptr, nullptr},
        {"https://key@[::1/42", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        const auto dsn = Dsn::parse(c.dsn);
        if (c.endpoint == nullptr) {
            EXPECT_FALSE(dsn.has_value());
            continue;
        }
        ASSERT_TRUE(dsn.has_value());
        EXPECT_EQ(dsn->envelopeUrl(), c.endpoint);
        if (c.auth != nullptr) {
            EXPECT_EQ(dsn->authHeader("c", "1"), c.auth);
        }
    }
}

TEST(Dsn, LoopbackHosts) {
    EXPECT_TRUE(Dsn::parse("http://k@127.0.0.1:1/1")->isLoopback());
    EXPECT_TRUE(Dsn::parse("http://k@localhost/1")->isLoopback());
    EXPECT_TRUE(Dsn::parse("http://k@[::1]/1")->isLoopback());
    EXPECT_FALSE(Dsn::parse("http://k@127.0.0.10/1")->isLoopback());
    EXPECT_FALSE(Dsn::parse("http://k@localhost.example.com/1")->isLoopback());
}

}  // namespace
}  // namespace telemetry
