#include "CurlTransport.h"

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/DesktopProxy.h"
#include "platform/LibCurl.h"
#include "portable/AsciiText.h"

namespace telemetry {

namespace {

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kTransferTimeoutMs = 30'000;
// How often a waiting transfer looks at the stop request.
constexpr int kPollIntervalMs = 50;

struct EasyDeleter {
    const platform::LibCurl* curl;
    void operator()(CURL* handle) const { curl->easyCleanup(handle); }
};
struct MultiDeleter {
    const platform::LibCurl* curl;
    void operator()(CURLM* handle) const { curl->multiCleanup(handle); }
};
struct ListDeleter {
    const platform::LibCurl* curl;
    void operator()(curl_slist* list) const { curl->slistFreeAll(list); }
};

// The multi handle must lose the easy handle before either is cleaned up.
class Attachment {
public:
    Attachment(const platform::LibCurl* curl, CURLM* multi, CURL* easy)
        : curl_(curl), multi_(multi), easy_(easy) {
        attached_ = curl_->multiAddHandle(multi_, easy_) == CURLM_OK;
    }
    ~Attachment() {
        if (attached_) {
            curl_->multiRemoveHandle(multi_, easy_);
        }
    }
    bool attached() const { return attached_; }

private:
    const platform::LibCurl* curl_;
    CURLM* multi_;
    CURL* easy_;
    bool attached_;
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& response = *static_cast<TransportResponse*>(user);
    const std::string_view line(data, size * count);
    constexpr std::string_view kRateLimits = "x-sentry-rate-limits:";
    constexpr std::string_view kRetryAfter = "retry-after:";
    if (portable::startsWithIgnoringAsciiCase(line, kRateLimits)) {
        response.rateLimits = std::string(trimmed(line.substr(kRateLimits.size())));
    } else if (portable::startsWithIgnoringAsciiCase(line, kRetryAfter)) {
        response.retryAfter = std::string(trimmed(line.substr(kRetryAfter.size())));
    }
    return size * count;
}

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

bool isPlainHttpToLoopback(std::string_view url) {
    for (const std::string_view prefix :
         {"http://127.0.0.1:", "http://127.0.0.1/", "http://[::1]:", "http://[::1]/",
          "http://localhost:", "http://localhost/"}) {
        if (url.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return false;
}

}  // namespace

CurlTransport::CurlTransport(bool allowPlainHttpToLoopback)
    : allowPlainHttpToLoopback_(allowPlainHttpToLoopback) {}

TransportResponse CurlTransport::send(const TransportRequest& request, std::stop_token stop) {
    TransportResponse response;
    const bool plainHttp = allowPlainHttpToLoopback_ && isPlainHttpToLoopback(request.url);
    if (!plainHttp && !portable::startsWithIgnoringAsciiCase(request.url, "https://")) {
        return response;
    }

    // libcurl is loaded by the first envelope sent, on the reporter's thread, not at
    // start-up. Its global initialisation is thread-safe in the libcurl we build against,
    // and libcurl counts the calls.
    static const platform::LibCurl* const curl = [] {
        const platform::LibCurl* loaded = platform::libCurl();
        return loaded != nullptr && loaded->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK ? loaded
                                                                                        : nullptr;
    }();
    if (curl == nullptr) {
        return response;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl->easyInit(), EasyDeleter{curl});
    std::unique_ptr<CURLM, MultiDeleter> multi(curl->multiInit(), MultiDeleter{curl});
    if (!easy || !multi) {
        return response;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{curl});
    auto addHeader = [&headers](const char* line) {
        curl_slist* head = curl->slistAppend(headers.get(), line);
        if (head == nullptr) {
            return false;
        }
        if (head != headers.get()) {  // the first entry makes the list
            (void)headers.release();
            headers.reset(head);
        }
        return true;
    };
    for (const auto& header : request.headers) {
        if (!addHeader(header.c_str())) {
            return response;
        }
    }
    // No "Expect: 100-continue" round trip before the body.
    if (!addHeader("Expect:")) {
        return response;
    }

    // The desktop's proxy when the environment names none; loopback never goes through one.
    std::string proxy;
    if (!plainHttp) {
        std::atomic<bool> cancel{false};
        const std::stop_callback onStop(stop, [&cancel] { cancel.store(true); });
        proxy = platform::desktopProxyFor(request.url, cancel);
    }
    CURL* handle = easy.get();
    curl->easySetopt(handle, CURLOPT_URL, request.url.c_str());
    if (!proxy.empty()) {
        curl->easySetopt(handle, CURLOPT_PROXY, proxy.c_str());
    }
    curl->easySetopt(handle, CURLOPT_PROTOCOLS_STR, plainHttp ? "http" : "https");
    curl->easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    if (plainHttp) {
        curl->easySetopt(handle, CURLOPT_NOPROXY, "*");  // loopback never goes through a proxy
    }
    curl->easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl->easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl->easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl->easySetopt(handle, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
    curl->easySetopt(handle, CURLOPT_POST, 1L);
    curl->easySetopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl->easySetopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl->easySetopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl->easySetopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl->easySetopt(handle, CURLOPT_HEADERDATA, &response);
    curl->easySetopt(handle, CURLOPT_WRITEFUNCTION, discardBody);

    const Attachment attachment(curl, multi.get(), handle);
    if (!attachment.attached()) {
        return response;
    }
    int running = 1;
    while (running > 0) {
        if (stop.stop_requested()) {
            return {};
        }
        if (curl->multiPerform(multi.get(), &running) != CURLM_OK) {
            return {};
        }
        if (running > 0 &&
            curl->multiPoll(multi.get(), nullptr, 0, kPollIntervalMs, nullptr) != CURLM_OK) {
            return {};
        }
    }

    int queued = 0;
    while (CURLMsg* message = curl->multiInfoRead(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            if (message->data.result != CURLE_OK) {
                return {};
            }
            long status = 0;
            curl->easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            response.status = static_cast<int>(status);
            return response;
        }
    }
    return {};
}

}  // namespace telemetry
