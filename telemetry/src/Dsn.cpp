#include "Dsn.h"

#include <algorithm>

#include "portable/AsciiText.h"

namespace telemetry {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keys are hexadecimal in practice; letters, digits and '-' / '_' are all we accept so that
// nothing unusual can reach a header line.
bool isKeyText(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiAlnum(c) || c == '-' || c == '_';
    });
}

bool isHostName(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiAlnum(c) || c == '-' || c == '.';
    });
}

bool isBracketedIpv6(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    const auto inner = text.substr(1, text.size() - 2);
    return std::all_of(inner.begin(), inner.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == ':' || c == '.';
    });
}

bool isPathText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiAlnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    });
}

bool isPort(std::string_view text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int value = std::stoi(std::string(text));
    return value >= 1 && value <= 65535;
}

}  // namespace

std::optional<Dsn> Dsn::parse(std::string_view text) {
    Dsn dsn;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    dsn.scheme_ = portable::toLowerAscii(text.substr(0, schemeEnd));
    if (dsn.scheme_ != "https" && dsn.scheme_ != "http") {
        return std::nullopt;
    }
    auto rest = text.substr(schemeEnd + 3);
    if (rest.find_first_of("?#") != std::string_view::npos) {
        return std::nullopt;
    }

    const auto at = rest.find('@');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const auto user = rest.substr(0, at);
    const auto colon = user.find(':');
    const auto key = user.substr(0, colon);
    if (!isKeyText(key)) {
        return std::nullopt;
    }
    dsn.publicKey_ = std::string(key);
    if (colon != std::string_view::npos) {
        const auto secret = user.substr(colon + 1);
        if (!isKeyText(secret)) {
            return std::nullopt;
        }
        dsn.secret_ = std::string(secret);
    }
    rest = rest.substr(at + 1);

    const auto pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) {
        return std::nullopt;  // no project id
    }
    auto authority = rest.substr(0, pathStart);
    auto path = rest.substr(pathStart);

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            port = after.substr(1);
            if (!isPort(port)) {
                return std::nullopt;
            }
        }
        if (!isBracketedIpv6(host)) {
            return std::nullopt;
        }
    } else {
        const auto portColon = authority.find(':');
        if (portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
            if (!isPort(port)) {
                return std::nullopt;
            }
        }
        if (!isHostName(host)) {
            return std::nullopt;
        }
    }
    dsn.host_ = portable::toLowerAscii(host);
    dsn.port_ = std::string(port);

    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto lastSlash = path.rfind('/');
    if (lastSlash == std::string_view::npos || !isPathText(path)) {
        return std::nullopt;
    }
    dsn.projectId_ = std::string(path.substr(lastSlash + 1));
    dsn.pathPrefix_ = std::string(path.substr(0, lastSlash));
    if (dsn.projectId_.empty() || dsn.projectId_ == "." || dsn.projectId_ == "..") {
        return std::nullopt;
    }
    return dsn;
}

bool Dsn::isLoopback() const {
    return host_ == "127.0.0.1" || host_ == "[::1]" || host_ == "localhost";
}

std::string Dsn::envelopeUrl() const {
    std::string url = scheme_ + "://" + host_;
    if (!port_.empty()) {
        url += ":" + port_;
    }
    url += pathPrefix_ + "/api/" + projectId_ + "/envelope/";
    return url;
}

std::string Dsn::authHeader(std::string_view clientName, std::string_view clientVersion) const {
    std::string value = "Sentry sentry_key=" + publicKey_ + ", sentry_version=7, sentry_client=";
    value += clientName;
    value += '/';
    value += clientVersion;
    if (!secret_.empty()) {
        value += ", sentry_secret=" + secret_;
    }
    return value;
}

}  // namespace telemetry
