#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "ui/UrlHost.h"

namespace {

struct HostCase {
    std::string url;
    std::optional<std::string> host;
};

void PrintTo(const HostCase& c, std::ostream* out) {
    *out << '"' << c.url << '"';
}

class UrlHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(UrlHostTest, ExtractsTheHost) {
    EXPECT_EQ(ui::urlHost(GetParam().url), GetParam().host) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlHostTest,
    ::testing::Values(HostCase{"https://example.com/a?b#c", "example.com"},
                      HostCase{"HTTP://Example.COM:8080", "Example.COM"},
                      HostCase{"https://user:pw@example.com/", "example.com"},
                      HostCase{"https://evil.test@example.com/", "example.com"},
                      HostCase{"https://[2001:db8::1]:443/x", "2001:db8::1"},
                      HostCase{"https://%65xample.com/", "example.com"},
                      HostCase{"https://例子.测试/", "xn--fsqu00a.xn--0zwm56d"},
                      HostCase{"https://example.com/?off=100%", "example.com"},
                      HostCase{"http://", ""}, HostCase{"https://@", ""},
                      HostCase{"https:///path", ""}, HostCase{"mailto:someone@example.com", {}},
                      HostCase{"example.com/path", {}}, HostCase{"", {}},
                      HostCase{"https://example.com:port/", {}}, HostCase{"https://[::1/", {}},
                      HostCase{std::string("https://a\0b.example/", 20), {}}));

}  // namespace
