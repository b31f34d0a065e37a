#include "Transfer.h"

#include <limits>
#include <memory>

#include "CurlGlobal.h"
#include "platform/DesktopProxy.h"

namespace boosters::detail {
namespace {

struct EasyCleanup {
    const platform::LibCurl* curl;
    void operator()(CURL* handle) const { curl->easyCleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// CURLOPT_WRITEFUNCTION: `userdata` is the response body.
std::size_t onBodyChunk(char* data, std::size_t size, std::size_t count, void* userdata) {
    return appendBodyChunk(*static_cast<std::string*>(userdata), data, size, count);
}

// CURLOPT_XFERINFOFUNCTION: `userdata` is the cancel flag. Non-zero aborts the transfer.
// libcurl calls it often while data flows and about once a second while a transfer stalls.
int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(userdata)->load() ? 1 : 0;
}

}  // namespace

std::size_t appendBodyChunk(std::string& body, const char* data, std::size_t size,
                            std::size_t count) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
        return 0;
    }
    const std::size_t n = size * count;
    if (body.size() > kMaxBodyBytes || n > kMaxBodyBytes - body.size()) {
        return 0;  // refused whole: less than the chunk makes libcurl fail the transfer
    }
    try {
        body.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

Response transfer(const std::atomic<bool>& cancel, const std::string& url,
                  const std::string& caFile) {
    Response response;
    const platform::LibCurl* const curl = curlReady();
    if (curl == nullptr || cancel.load()) {
        return response;  // nothing touches the network
    }
    const EasyHandle easy(curl->easyInit(), EasyCleanup{curl});
    if (!easy) {
        return response;
    }
    // The desktop's proxy when the environment names none (libcurl reads the environment
    // itself): players often reach the internet only through one.
    const std::string proxy = platform::desktopProxyFor(url, cancel);
    if (cancel.load()) {
        return response;
    }
    CURL* const h = easy.get();
    // Every option must take: an ignored failure could quietly drop one of the limits.
    // (A braced list is evaluated left to right, so the options are set in this order.)
    const CURLcode codes[] = {
        curl->easySetopt(h, CURLOPT_URL, url.c_str()),
        curl->easySetopt(h, CURLOPT_CONNECTTIMEOUT, 10L),
        curl->easySetopt(h, CURLOPT_TIMEOUT, 20L),  // the whole transfer, redirects included
        curl->easySetopt(h, CURLOPT_NOSIGNAL, 1L),  // runs on a worker thread
        curl->easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L),
        curl->easySetopt(h, CURLOPT_MAXREDIRS, 3L),  // a fourth redirect fails
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85 replaced the protocol bit masks with names
        curl->easySetopt(h, CURLOPT_PROTOCOLS_STR, "https"),
        curl->easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
#else
        curl->easySetopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS)),
        curl->easySetopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS)),
#endif
        curl->easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L),
        curl->easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L),
        curl->easySetopt(h, CURLOPT_ACCEPT_ENCODING, "gzip"),  // decoded before onBodyChunk
        curl->easySetopt(h, CURLOPT_WRITEFUNCTION, &onBodyChunk),
        curl->easySetopt(h, CURLOPT_WRITEDATA, &response.body),
        curl->easySetopt(h, CURLOPT_NOPROGRESS, 0L),
        curl->easySetopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress),
        curl->easySetopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel)),
        caFile.empty() ? CURLE_OK : curl->easySetopt(h, CURLOPT_CAINFO, caFile.c_str()),
        proxy.empty() ? CURLE_OK : curl->easySetopt(h, CURLOPT_PROXY, proxy.c_str()),
    };
    for (const CURLcode code : codes) {
        if (code != CURLE_OK) {
            return response;
        }
    }

    if (curl->easyPerform(h) == CURLE_OK) {
        long status = 0;
        curl->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
    }
    return response;
}

}  // namespace boosters::detail
