// The crash reporter's WinHTTP transport against the local test servers.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "HttpsTestServer.h"
#include "WinHttpTransport.h"

namespace {

using remote_test::HttpsTestServer;
using telemetry::TransportRequest;
using telemetry::WinHttpTransport;
using Listener = HttpsTestServer::Listener;
using namespace std::string_literals;

// The transfer limit is 30 s; anything that ends well inside this bound ended early.
constexpr auto kWellBeforeTimeLimit = std::chrono::seconds(10);

// One server object serves the whole suite: building it reads the state file and installs the test
// authority once, not once per test.
class WinHttpTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<HttpsTestServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    // Stops each test at once with the server's own message when the state file, the ports or the
    // authority could not be read.
    void SetUp() override { ASSERT_TRUE(server_->started()) << server_->error(); }

    static TransportRequest envelopeTo(const std::string& url) {
        // The body is a std::string literal, so the embedded NUL and the text after it stay in the
        // string. Together with the non-ASCII bytes, this checks that the body travels byte for
        // byte rather than as C text.
        return {
            url,
            {"X-Sentry-Auth: Sentry sentry_key=0123abcd, sentry_version=7",
             "Content-Type: application/x-sentry-envelope", "User-Agent: vesk2.telemetry/1.0.0"},
            "{\"event_id\":\"42\"}\n{\"type\":\"log\"}\n\xE5\xA4\x9A\0end"s};
    }

    static std::unique_ptr<HttpsTestServer> server_;
};

std::unique_ptr<HttpsTestServer> WinHttpTransportTest::server_;

TEST_F(WinHttpTransportTest, PostsTheEnvelopeAsGiven) {
    WinHttpTransport transport;
    const auto request = envelopeTo(server_->url(Listener::Good, "/post/200"));
    const auto response = transport.send(request, {});
    EXPECT_EQ(response.status, 200);
    // These are the values the test server sends with its answer; the transport must pass them
    // through unchanged.
    EXPECT_EQ(response.rateLimits, "60:error:organization");
    EXPECT_EQ(response.retryAfter, "17");

    const std::string seen = server_->lastPost();
    // rfind at position 0 is a prefix test: the recorded request must begin with exactly this
    // request line.
    EXPECT_EQ(seen.rfind("POST /post/200 HTTP/1.1\r\n", 0), 0u) << seen;
    for (const auto& header : request.headers) {
        // Each header is framed by CRLF on both sides, so it must appear as a whole line and not
        // just as part of another header.
        EXPECT_NE(seen.find("\r\n" + header + "\r\n"), std::string::npos) << header;
    }
    EXPECT_NE(seen.find("\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n"),
              std::string::npos)
        << seen;
    ASSERT_GE(seen.size(), request.body.size());
    // The body ends the recorded request, so its tail must equal the envelope byte for byte.
    EXPECT_EQ(seen.substr(seen.size() - request.body.size()), request.body);
}

TEST_F(WinHttpTransportTest, AnswersAndRefusals) {
    struct Case {
        const char* what;
        bool allowPlainHttpToLoopback;
        std::string url;
        int status;
        const char* retryAfter;
    };
    // A status of 0 means the transport refused or failed before any answer. The redirect case
    // expects 302, so the redirect is reported as the answer and not followed. In "plain http
    // elsewhere" the permission is on, but the host is not loopback.
    const Case cases[] = {
        {"rate limited", false, server_->url(Listener::Good, "/post/429"), 429, "17"},
        {"a redirect is the answer", false, server_->url(Listener::Good, "/post-redirect"), 302,
         ""},
        {"plain http to loopback when allowed", true, server_->url(Listener::Plain, "/post/200"),
         200, "17"},
        {"plain http elsewhere", true, "http://wrong-host.invalid/post/200", 0, ""},
        {"certificate for another host", false, server_->url(Listener::WrongHost, "/post/200"), 0,
         ""},
        {"certificate nobody trusts", false, server_->url(Listener::Untrusted, "/post/200"), 0, ""},
        {"not a URL", false, "envelope", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new transport built with its own flag, so the loopback permission of
        // one case cannot carry into the next.
        WinHttpTransport transport(c.allowPlainHttpToLoopback);
        const auto response = transport.send(envelopeTo(c.url), {});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.retryAfter, c.retryAfter);
    }
}

TEST_F(WinHttpTransportTest, PlainHttpIsRefusedUnlessAllowed) {
    const int before = server_->connections(Listener::Plain);
    // connections returns -1 when the control listener does not answer, and an equal count later
    // would then prove nothing.
    ASSERT_GE(before, 0);
    WinHttpTransport transport;
    EXPECT_EQ(transport.send(envelopeTo(server_->url(Listener::Plain, "/post/200")), {}).status, 0);
    // An unchanged count shows the refusal came before any connection was made, not after the
    // server was reached.
    EXPECT_EQ(server_->connections(Listener::Plain), before);
}

TEST_F(WinHttpTransportTest, StopRequestEndsAStalledPost) {
    WinHttpTransport transport;
    std::stop_source stop;
    // The stop arrives 300 ms into the send, while the POST to /stall is still under way.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const auto begin = std::chrono::steady_clock::now();
    const auto response =
        transport.send(envelopeTo(server_->url(Listener::Good, "/stall")), stop.get_token());
    const auto took = std::chrono::steady_clock::now() - begin;
    // Joined before the checks, so the thread has ended whichever way the send returned.
    stopper.join();
    EXPECT_EQ(response.status, 0);
    // Ending well inside 10 s, against a 30 s transfer limit, shows the stop request ended the
    // post rather than the time limit.
    EXPECT_LT(took, kWellBeforeTimeLimit);
}

TEST_F(WinHttpTransportTest, StopRequestedBeforehandMakesNoConnection) {
    const int before = server_->connections(Listener::Good);
    ASSERT_GE(before, 0);
    std::stop_source stop;
    stop.request_stop();
    WinHttpTransport transport;
    EXPECT_EQ(
        transport.send(envelopeTo(server_->url(Listener::Good, "/post/200")), stop.get_token())
            .status,
        0);
    // The second send, without a stop, must reach the server, so the counter provably counts this
    // listener's connections. The total rising by exactly one then means the first send made none.
    ASSERT_EQ(transport.send(envelopeTo(server_->url(Listener::Good, "/post/200")), {}).status,
              200);
    EXPECT_EQ(server_->connections(Listener::Good), before + 1);
}

}  // namespace
