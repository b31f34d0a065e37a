#include "CurlTransport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "portable/AsciiText.h"

namespace telemetry {

namespace {

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kTransferTimeoutMs = 30'000;
// How often a waiting transfer looks at the stop request.
constexpr int kPollIntervalMs = 50;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The multi handle must lose the easy handle before either is cleaned up.
class Attachment {
public:
    Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }
    ~Attachment() {
        if (attached_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    bool attached() const { return attached_; }

private:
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
    : allowPlainHttpToLoopback_(allowPlainHttpToLoopback) {
    // Thread-safe in the libcurl we build against; libcurl counts the calls.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TransportResponse CurlTransport::send(const TransportRequest& request, std::stop_token stop) {
    TransportResponse response;
    const bool plainHttp = allowPlainHttpToLoopback_ && isPlainHttpToLoopback(request.url);
    if (!plainHttp && !portable::startsWithIgnoringAsciiCase(request.url, "https://")) {
        return response;
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        return response;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&headers](const char* line) {
        curl_slist* head = curl_slist_append(headers.get(), line);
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

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, plainHttp ? "http" : "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    if (plainHttp) {
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");  // loopback never goes through a proxy
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discardBody);

    const Attachment attachment(multi.get(), handle);
    if (!attachment.attached()) {
        return response;
    }
    int running = 1;
    while (running > 0) {
        if (stop.stop_requested()) {
            return {};
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            return {};
        }
        if (running > 0 &&
            curl_multi_poll(multi.get(), nullptr, 0, kPollIntervalMs, nullptr) != CURLM_OK) {
            return {};
        }
    }

    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            if (message->data.result != CURLE_OK) {
                return {};
            }
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            response.status = static_cast<int>(status);
            return response;
        }
    }
    return {};
}

}  // namespace telemetry
