/*
 * Sends one envelope as an HTTPS POST through platform::sendHttpsRequest and reduces the answer to
 * a status and two rate-limit headers.
 */
#include "WinHttpTransport.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "platform/HttpsRequest.h"

namespace telemetry {

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kTransferTimeout = std::chrono::seconds(30);

}  // namespace

WinHttpTransport::WinHttpTransport(bool allowPlainHttpToLoopback)
    : allowPlainHttpToLoopback_(allowPlainHttpToLoopback) {}

TransportResponse WinHttpTransport::send(const TransportRequest& request, std::stop_token stop) {
    std::atomic<bool> cancel{false};
    // Sets the flag from whichever thread asks for the stop; destroyed before `cancel`, so it
    // never touches a dead flag.
    const std::stop_callback onStop(stop, [&cancel] { cancel.store(true); });

    platform::HttpsRequest post;
    post.method = "POST";
    post.url = request.url;
    post.headers = request.headers;
    post.body = request.body;
    post.keepBody = false;  // the status and the rate-limit headers are the whole answer
    post.followRedirects = false;
    post.connectTimeout = kConnectTimeout;
    post.totalTimeout = kTransferTimeout;
    post.allowPlainHttpToLoopback = allowPlainHttpToLoopback_;
    post.wantedHeaders = {"X-Sentry-Rate-Limits", "Retry-After"};

    auto answer = platform::sendHttpsRequest(post, cancel);
    // No status, or a cancelled transfer, gives an empty response, which the reporter treats as
    // unreachable and keeps the report.
    if (answer.status == 0 || cancel.load()) {
        return {};
    }
    TransportResponse response;
    response.status = static_cast<int>(answer.status);
    // The indices follow the order of wantedHeaders.
    response.rateLimits = std::move(answer.headerValues[0]);
    response.retryAfter = std::move(answer.headerValues[1]);
    return response;
}

}  // namespace telemetry
