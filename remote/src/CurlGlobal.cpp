#include "CurlGlobal.h"

#include <curl/curl.h>

namespace boosters::detail {
namespace {

// Lives from the first download to process exit. Cleans up only what it set up.
class CurlGlobal {
public:
    CurlGlobal() : code_(curl_global_init(CURL_GLOBAL_ALL)) {}
    ~CurlGlobal() {
        if (code_ == CURLE_OK) {
            curl_global_cleanup();
        }
    }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;

    CURLcode code() const { return code_; }

private:
    const CURLcode code_;
};

}  // namespace

bool curlReady() {
    static const CurlGlobal global;  // one-time, thread-safe initialisation
    return global.code() == CURLE_OK;
}

}  // namespace boosters::detail
