// The one outbound HTTP client of the server (the only code that uses libcurl).
//
// Each exchange runs on its own handle, so one client may be shared by many
// tasks. Redirects are followed (http and https only), and proxies come from
// libcurl's reading of the standard environment variables: http_proxy (lower
// case only: libcurl ignores HTTP_PROXY on purpose), HTTPS_PROXY or
// https_proxy, ALL_PROXY and NO_PROXY. The metadata services are HTTPS, so
// HTTPS_PROXY is the one that matters in production.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/time_budget.h"
#include "support/result.h"

namespace auralcrate::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, matched without regard to letter case; nullptr when absent.
const std::string* findHeader(const Headers& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    Headers headers;
    std::string body;                    // sent as is with POST (see formEncode for form bodies)
    const TimeBudget* budget = nullptr;  // the shorter of the budget and the client's time-out wins
};

// Status line and headers of the final response (after redirects).
struct ResponseHead {
    long status = 0;
    Headers headers;
    std::optional<std::int64_t> contentLength;  // the declared length, when readable

    // The header's value, "" when absent.
    std::string header(std::string_view name) const;
};

// The "Retry-After" header as whole seconds greater than 0; 0 when absent or unusable.
std::int64_t retryAfterSeconds(const ResponseHead& head);

// Receives one response as it arrives. Either call may stop the transfer by
// returning false; the exchange then ends without a transport error and the
// sink keeps whatever it decided.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called once with the final response's head, before any body byte.
    virtual bool onHead(const ResponseHead&) { return true; }
    virtual bool onData(std::string_view chunk) = 0;
};

// Keeps at most limit + 1 bytes of the body, then stops the transfer: one byte
// over the limit tells an oversized answer from one that fits exactly.
class CappedBodySink final : public BodySink {
public:
    explicit CappedBodySink(std::size_t limit) : limit_(limit) {}
    bool onData(std::string_view chunk) override;
    const std::string& body() const { return body_; }
    bool overflowed() const { return body_.size() > limit_; }

private:
    std::size_t limit_;
    std::string body_;
};

// Why an exchange gave no complete response.
struct TransportError {
    Error error;
    bool timeout = false;    // the client's time-out or the request's budget ran out
    bool temporary = false;  // a condition that may pass: a cut connection, a failed name look-up
};

struct HttpOutcome {
    ResponseHead head;                      // valid when ok() (and possibly when a body failed midway)
    std::optional<TransportError> failure;  // set when the exchange failed
    bool ok() const { return !failure.has_value(); }
};

class HttpClient {
public:
    // timeout covers the whole exchange: connection, headers and body.
    explicit HttpClient(std::chrono::milliseconds timeout);

    // Sends the request and streams the final response into the sink.
    HttpOutcome send(const HttpRequest& request, BodySink& sink) const;

    std::chrono::milliseconds timeout() const { return timeout_; }

    // Limits of what a response may carry before the exchange fails.
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr long kMaxRedirects = 10;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace auralcrate::net
