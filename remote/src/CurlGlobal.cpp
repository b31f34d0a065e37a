#include "CurlGlobal.h"

#include "platform/LibCurl.h"

namespace boosters::detail {
namespace {

// Lives from the first download to process exit. Cleans up only what it set up.
class CurlGlobal {
public:
    explicit CurlGlobal(const platform::LibCurl* curl)
        : curl_(curl), code_(curl ? curl->globalInit(CURL_GLOBAL_ALL) : CURLE_FAILED_INIT) {}
    ~CurlGlobal() {
        if (code_ == CURLE_OK) {
            curl_->globalCleanup();
        }
    }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;

    CURLcode code() const { return code_; }

private:
    const platform::LibCurl* const curl_;
    const CURLcode code_;
};

}  // namespace

const platform::LibCurl* curlReady() {
    // One-time, thread-safe; the first download loads libcurl, on its worker.
    static const CurlGlobal global(platform::libCurl());
    return global.code() == CURLE_OK ? platform::libCurl() : nullptr;
}

}  // namespace boosters::detail
