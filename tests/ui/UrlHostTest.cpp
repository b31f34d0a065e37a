/*
 * Table-driven check of `ui::urlHost`. Each row pairs an input with its expected host. An empty
 * string means an authority that is present but empty. nullopt means the input is rejected.
 */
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

// gtest uses this to print a failing row by its URL instead of its raw bytes.
void PrintTo(const HostCase& c, std::ostream* out) {
    *out << '"' << c.url << '"';
}

class UrlHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(UrlHostTest, ExtractsTheHost) {
    EXPECT_EQ(ui::urlHost(GetParam().url), GetParam().host) << GetParam().url;
}

// The rows cover several rules. User information is cut at the last '@', and the host keeps its
// case. Brackets come off IPv6 literals, and percent escapes are decoded before international
// names are converted to their ASCII form. The port must be numeric and at most 65535. The length
// 20 keeps the embedded NUL in its string, and that row is refused. Invalid escapes such as "%zz"
// stay as written. A scheme must begin with a letter.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlHostTest,
    ::testing::Values(
        HostCase{"https://example.com/a?b#c", "example.com"},
        HostCase{"HTTP://Example.COM:8080", "Example.COM"},
        HostCase{"https://user:pw@example.com/", "example.com"},
        HostCase{"https://evil.test@example.com/", "example.com"},
        HostCase{"https://[2001:db8::1]:443/x", "2001:db8::1"},
        HostCase{"https://%65xample.com/", "example.com"},
        HostCase{"https://例子.测试/", "xn--fsqu00a.xn--0zwm56d"},
        HostCase{"https://example.com/?off=100%", "example.com"}, HostCase{"http://", ""},
        HostCase{"https://@", ""}, HostCase{"https:///path", ""},
        HostCase{"mailto:someone@example.com", {}}, HostCase{"example.com/path", {}},
        HostCase{"", {}}, HostCase{"https://example.com:port/", {}}, HostCase{"https://[::1/", {}},
        HostCase{std::string("https://a\0b.example/", 20), {}},
        // The user information ends at the last '@'.
        HostCase{"https://a@b@example.com/", "example.com"},
        // A query or fragment may follow the authority directly.
        HostCase{"https://example.com?q", "example.com"},
        HostCase{"https://example.com#f", "example.com"},
        // Ports: empty is allowed, beyond 65535 is not.
        HostCase{"https://example.com:/", "example.com"},
        HostCase{"https://example.com:65535/", "example.com"},
        HostCase{"https://example.com:99999/", {}},
        // Percent-decoding happens before the international form.
        HostCase{"https://%E4%BE%8B%E5%AD%90.%E6%B5%8B%E8%AF%95/", "xn--fsqu00a.xn--0zwm56d"},
        HostCase{"https://%C3%89XAMPLE.com/", "xn--xample-9ua.com"},
        HostCase{"https://exa%00mple.com/", {}}, HostCase{"https://%zz.com/", "%zz.com"},
        // IP literals: IPv6 with its zone, nothing else in brackets.
        HostCase{"https://[fe80::1%25eth0]/", "fe80::1%eth0"}, HostCase{"https://[::1]x/", {}},
        HostCase{"https://[v1.x]/", {}}, HostCase{"https://[1.2.3.4]/", {}},
        HostCase{"https://[]/", {}}, HostCase{"h+t-t.p://x.y/", "x.y"},
        HostCase{"1http://x/", {}}));

}  // namespace
