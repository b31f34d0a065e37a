#pragma once

// A DSN names where reports go and the key they are sent with:
//   <scheme>://<public key>[:<secret>]@<host>[:<port>]<path prefix>/<project id>
// The envelope endpoint is <scheme>://<host>[:<port>]<path prefix>/api/<project id>/envelope/.

#include <optional>
#include <string>
#include <string_view>

namespace telemetry {

class Dsn {
public:
    // Nothing when `text` is not a DSN: unknown scheme, no key, no host, bad port, no
    // project id, query or fragment parts, or characters that do not belong in a URL.
    static std::optional<Dsn> parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    const std::string& publicKey() const { return publicKey_; }
    const std::string& secret() const { return secret_; }
    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }
    const std::string& projectId() const { return projectId_; }

    // True for 127.0.0.1, ::1 and localhost.
    bool isLoopback() const;

    std::string envelopeUrl() const;

    // The value of the X-Sentry-Auth header for a client called `clientName`/`clientVersion`.
    std::string authHeader(std::string_view clientName, std::string_view clientVersion) const;

private:
    std::string scheme_;
    std::string publicKey_;
    std::string secret_;
    std::string host_;  // IPv6 addresses keep their brackets
    std::string port_;  // digits, or empty
    std::string pathPrefix_;
    std::string projectId_;
};

}  // namespace telemetry
