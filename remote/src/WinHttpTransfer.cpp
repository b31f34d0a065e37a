// The transfer on Windows: one GET through platform's WinHTTP exchange with the limits of
// boosters::fetch.

#include "Transfer.h"
#include "platform/HttpsRequest.h"

namespace boosters::detail {

Response transfer(const std::atomic<bool>& cancel, const std::string& url,
                  const std::string& caFile) {
    if (!caFile.empty()) {
        return {};  // only the system's trusted roots can be used here
    }
    platform::HttpsRequest request;
    request.url = url;
    request.maxBodyBytes = kMaxBodyBytes;
    request.acceptGzip = true;
    request.followRedirects = true;
    request.maxRedirects = 3;
    request.connectTimeout = std::chrono::seconds(10);
    request.totalTimeout = std::chrono::seconds(20);
    auto answer = platform::sendHttpsRequest(request, cancel);
    return Response{answer.status, std::move(answer.body)};
}

}  // namespace boosters::detail
