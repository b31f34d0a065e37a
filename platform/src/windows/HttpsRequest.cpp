#include "platform/HttpsRequest.h"

// WinHTTP in asynchronous mode: the calling thread starts each step (send, receive the
// head, read) and waits for its completion in short slices, looking at the cancel flag and
// the clock between them. Giving up closes the request handle, which makes WinHTTP abandon
// the step; the state the step still writes into (its buffers, the completion record) is
// shared with the handle and freed at the handle's closing notification, so giving up never
// waits for the server.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "GzipBody.h"
#include "UserProxy.h"
#include "WideText.h"
#include "WinHttpLibrary.h"
#include "platform/UniqueHandle.h"
#include "portable/AsciiText.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using detail::BodySink;
using detail::GzipDecoder;
using windows::utf8FromWide;
using windows::wideFromUtf8;

// WinHTTP, once sendHttpsRequest has found it loaded.
const windows::WinHttp& api() {
    return *windows::winHttp();
}

// How often a waiting exchange looks at the cancel flag and the clock.
constexpr DWORD kWaitSliceMs = 10;
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr DWORD kCallbackFlags =
    WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;

struct InternetCloser {
    void operator()(HINTERNET handle) const { api().closeHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// The one step in flight on a request, as the status callback reports it.
struct Completion {
    UniqueHandle done{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // set per completion
    DWORD status = 0;  // WINHTTP_CALLBACK_STATUS_* of the last completion
    DWORD bytes = 0;   // bytes of the last READ_COMPLETE
    std::string body;  // the request body, read by WinHTTP while sending
    std::vector<char> buffer = std::vector<char>(kReadChunkBytes);  // where reads land
};

// The request handle's context value: a reference of its own, dropped at HANDLE_CLOSING,
// the last notification WinHTTP sends for a handle.
using CompletionRef = std::shared_ptr<Completion>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD length) {
    if (context == 0) {
        return;  // the session and connection handles carry no context
    }
    auto* ref = reinterpret_cast<CompletionRef*>(context);
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete ref;
        return;
    }
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CREATED) {
        return;
    }
    Completion& completion = **ref;
    completion.status = status;
    completion.bytes = status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE ? length : 0;
    ::SetEvent(completion.done.get());
}

struct Target {
    bool secure = true;
    bool loopback = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring pathAndQuery;
};

bool isLoopbackHost(std::wstring_view host) {
    const auto narrow = utf8FromWide(host);
    return narrow && (portable::equalsIgnoringAsciiCase(*narrow, "localhost") ||
                      *narrow == "127.0.0.1" || *narrow == "[::1]" || *narrow == "::1");
}

std::optional<Target> targetOf(const std::string& url, bool allowPlainHttpToLoopback) {
    const auto wide = wideFromUtf8(url);
    if (!wide || wide->empty() || wide->size() > std::numeric_limits<DWORD>::max() ||
        wide->find(L'\0') != std::wstring::npos) {
        return std::nullopt;
    }
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!api().crackUrl(wide->c_str(), static_cast<DWORD>(wide->size()), 0, &parts) ||
        parts.lpszHostName == nullptr || parts.dwHostNameLength == 0) {
        return std::nullopt;
    }
    Target target;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.loopback = isLoopbackHost(target.host);
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!target.secure &&
        !(parts.nScheme == INTERNET_SCHEME_HTTP && allowPlainHttpToLoopback && target.loopback)) {
        return std::nullopt;
    }
    target.port = parts.nPort;
    if (parts.lpszUrlPath != nullptr) {
        target.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    }
    if (parts.lpszExtraInfo != nullptr) {
        target.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    }
    // The fragment stays on this side.
    target.pathAndQuery = target.pathAndQuery.substr(0, target.pathAndQuery.find(L'#'));
    if (target.pathAndQuery.empty() || target.pathAndQuery.front() != L'/') {
        target.pathAndQuery.insert(0, 1, L'/');
    }
    return target;
}

// A Location value taken against the URL that answered with it: absolute, scheme-relative,
// absolute path, query only or a relative path.
std::string resolveLocation(const std::string& base, const std::string& location) {
    const auto colon = location.find(':');
    const auto firstDelimiter = location.find_first_of("/?#");
    if (colon != std::string::npos && colon > 0 && colon < firstDelimiter) {
        return location;  // has a scheme of its own
    }
    const auto schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) {
        return location;
    }
    if (location.rfind("//", 0) == 0) {
        return base.substr(0, schemeEnd + 1) + location;
    }
    const auto authorityEnd = base.find_first_of("/?#", schemeEnd + 3);
    const std::string origin = base.substr(0, authorityEnd);
    if (!location.empty() && location.front() == '/') {
        return origin + location;
    }
    std::string path =
        authorityEnd == std::string::npos
            ? std::string("/")
            : base.substr(authorityEnd, base.find_first_of("?#", authorityEnd) - authorityEnd);
    if (path.empty()) {
        path = "/";
    }
    if (!location.empty() && location.front() == '?') {
        return origin + path + location;
    }
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

bool isRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::wstring> queryHeader(HINTERNET request, DWORD info, const wchar_t* name) {
    DWORD size = 0;
    api().queryHeaders(request, info, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                       WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!api().queryHeaders(request, info, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

// One request on a connection of its own: one hop of the exchange.
class Hop {
public:
    // False when a handle or an option could not be had: a limit must never be dropped.
    bool open(HINTERNET session, const Target& target, const std::wstring& method,
              const std::wstring& headers, const std::string& body) {
        connection_.reset(api().connect(session, target.host.c_str(), target.port, 0));
        if (!connection_) {
            return false;
        }
        request_.reset(api().openRequest(connection_.get(), method.c_str(),
                                         target.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         target.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request_ || !completion_->done.valid()) {
            return false;
        }
        auto* ref = new CompletionRef(completion_);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
        if (!api().setOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context,
                             sizeof context)) {
            delete ref;
            return false;
        }
        context_ = context;
        // Every redirect is looked at here, whatever the caller wants done with it.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!api().setOption(request_.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never,
                             sizeof never)) {
            return false;
        }
        if (!headers.empty() &&
            !api().addRequestHeaders(request_.get(), headers.c_str(),
                                     static_cast<DWORD>(headers.size()),
                                     WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            return false;
        }
        completion_->body = body;
        return body.size() <= std::numeric_limits<DWORD>::max();
    }

    // Sends the request and waits for the answer's head.
    bool exchange(const std::atomic<bool>& cancel, Clock::time_point deadline) {
        Completion& c = *completion_;
        const auto size = static_cast<DWORD>(c.body.size());
        if (!api().sendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                               c.body.empty() ? WINHTTP_NO_REQUEST_DATA : c.body.data(), size, size,
                               context_) ||
            !await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, cancel, deadline)) {
            return false;
        }
        return api().receiveResponse(request_.get(), nullptr) &&
               await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, cancel, deadline);
    }

    DWORD status() const {
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!api().queryHeaders(
                request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return 0;
        }
        return status;
    }

    std::optional<std::wstring> header(DWORD info, const wchar_t* name = nullptr) const {
        return queryHeader(request_.get(), info, name);
    }

    // Reads the body to its end, handing each chunk to `take`.
    template <typename Take>
    bool read(const std::atomic<bool>& cancel, Clock::time_point deadline, Take&& take) {
        Completion& c = *completion_;
        for (;;) {
            if (!api().readData(request_.get(), c.buffer.data(),
                                static_cast<DWORD>(c.buffer.size()), nullptr) ||
                !await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, cancel, deadline)) {
                return false;
            }
            if (c.bytes == 0) {
                return true;
            }
            if (!take(c.buffer.data(), static_cast<std::size_t>(c.bytes))) {
                return false;
            }
        }
    }

private:
    bool await(DWORD wanted, const std::atomic<bool>& cancel, Clock::time_point deadline) {
        for (;;) {
            if (cancel.load() || Clock::now() >= deadline) {
                return false;
            }
            const DWORD waited = ::WaitForSingleObject(completion_->done.get(), kWaitSliceMs);
            if (waited == WAIT_OBJECT_0) {
                return completion_->status == wanted;
            }
            if (waited != WAIT_TIMEOUT) {
                return false;
            }
        }
    }

    std::shared_ptr<Completion> completion_ = std::make_shared<Completion>();
    DWORD_PTR context_ = 0;  // the request's context value, owned by the request handle
    InternetHandle connection_;
    InternetHandle request_;  // closed first: abandons a step still in flight
};

int clampedMs(std::chrono::milliseconds ms) {
    return static_cast<int>(
        std::min<std::chrono::milliseconds::rep>(ms.count(), std::numeric_limits<int>::max()));
}

// A session of one hop, direct or through the proxy of `route`. The proxy is named for the
// session rather than for the request: WinHTTP honours both, Wine only the session's.
InternetHandle openSession(const HttpsRequest& request, const windows::ProxyRoute& route) {
    InternetHandle session(
        route.direct
            ? api().open(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
            : api().open(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, route.proxy.c_str(),
                         route.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : route.bypass.c_str(),
                         WINHTTP_FLAG_ASYNC));
    if (!session || api().setStatusCallback(session.get(), &onStatus, kCallbackFlags, 0) ==
                        WINHTTP_INVALID_STATUS_CALLBACK) {
        return {};
    }
    // The send and receive limits only bound a step WinHTTP finishes after being abandoned;
    // the exchange itself keeps to its own clock.
    const int connect = clampedMs(request.connectTimeout);
    const int total = clampedMs(request.totalTimeout);
    if (!api().setTimeouts(session.get(), connect, connect, total, total)) {
        return {};
    }
    // The TLS versions are the system's choice: narrowing them with
    // WINHTTP_OPTION_SECURE_PROTOCOLS breaks every handshake under Wine 8.
    return session;
}

}  // namespace

HttpsResponse sendHttpsRequest(const HttpsRequest& request, const std::atomic<bool>& cancel) {
    HttpsResponse response;
    response.headerValues.resize(request.wantedHeaders.size());
    if (cancel.load() || windows::winHttp() == nullptr) {
        return response;  // nothing touches the network
    }
    const auto deadline = Clock::now() + request.totalTimeout;

    const auto method = wideFromUtf8(request.method);
    std::string headerText;
    for (const auto& header : request.headers) {
        if (header.find_first_of("\r\n") != std::string::npos) {
            return response;  // one header per entry, nothing smuggled in
        }
        headerText += header + "\r\n";
    }
    if (request.acceptGzip) {
        headerText += "Accept-Encoding: gzip\r\n";
    }
    const auto headers = wideFromUtf8(headerText);
    std::vector<std::wstring> wantedNames;
    for (const auto& name : request.wantedHeaders) {
        const auto wide = wideFromUtf8(name);
        if (!wide) {
            return response;
        }
        wantedNames.push_back(*wide);
    }
    if (!method || method->empty() || !headers) {
        return response;
    }
    const auto proxySettings = windows::UserProxySettings::read();
    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        const auto target = targetOf(url, request.allowPlainHttpToLoopback);
        if (!target) {
            return response;
        }
        // This machine itself is always reached directly; anything else as the user's
        // proxy settings say, hop by hop (a script may answer differently per address).
        std::optional<windows::ProxyRoute> route = windows::ProxyRoute{};
        if (!target->loopback) {
            const auto wideUrl = wideFromUtf8(url);
            route = proxySettings.routeFor(wideUrl.value_or(L""), cancel, deadline);
        }
        if (!route) {
            return response;  // cancelled, or out of time, while a script was asked
        }
        const InternetHandle session = openSession(request, *route);
        Hop hop;  // goes before its session
        if (!session || !hop.open(session.get(), *target, *method, *headers, request.body) ||
            !hop.exchange(cancel, deadline)) {
            return response;
        }
        const DWORD status = hop.status();
        if (status == 0) {
            return response;
        }
        if (request.followRedirects && isRedirect(status)) {
            const auto location = hop.header(WINHTTP_QUERY_LOCATION);
            const auto next = location ? utf8FromWide(*location) : std::nullopt;
            if (next) {
                if (redirects >= request.maxRedirects) {
                    return response;  // one redirect too many
                }
                url = resolveLocation(url, *next);
                continue;
            }
        }

        for (std::size_t i = 0; i < wantedNames.size(); ++i) {
            const auto value = hop.header(WINHTTP_QUERY_CUSTOM, wantedNames[i].c_str());
            response.headerValues[i] = value ? utf8FromWide(*value).value_or("") : "";
        }
        if (!request.keepBody) {
            response.status = static_cast<long>(status);
            return response;
        }

        const auto coding = hop.header(WINHTTP_QUERY_CONTENT_ENCODING);
        const std::string codingName = coding ? utf8FromWide(*coding).value_or("?") : "";
        const bool gzip = portable::equalsIgnoringAsciiCase(codingName, "gzip");
        if (!gzip && !codingName.empty() &&
            !portable::equalsIgnoringAsciiCase(codingName, "identity")) {
            return response;  // a coding that was not offered
        }
        if (gzip && !request.acceptGzip) {
            return response;
        }
        BodySink sink(response.body, request.maxBodyBytes);
        GzipDecoder decoder;
        const bool complete = hop.read(cancel, deadline, [&](const char* data, std::size_t size) {
            return gzip ? decoder.feed(data, size, sink) : sink.append(data, size);
        });
        if (!complete || (gzip && !decoder.finished())) {
            return response;
        }
        response.status = static_cast<long>(status);
        return response;
    }
}

}  // namespace platform
