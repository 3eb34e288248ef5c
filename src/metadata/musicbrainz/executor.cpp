/*
 * Runs one GET with pacing, a body cap and a bounded number of attempts, and parses a 200 answer
 * as JSON. Transport failures that isRetryable accepts, a 429 and statuses from 500 up lead to
 * another attempt; other statuses, oversized bodies and unparsable JSON end the call at once.
 * Every attempt waits for the limiter again, so retries are paced like first requests.
 */
#include "metadata/musicbrainz/executor.h"

#include <fmt/format.h>

#include "support/json_fields.h"
#include "support/unicode_text.h"

namespace auralcrate::metadata::musicbrainz {
namespace {

// Longest Retry-After wait taken literally; the caller's budget normally ends it sooner.
constexpr std::int64_t kMaxRetryAfterSeconds = 24 * 60 * 60;

}  // namespace

bool isRetryable(const net::TransportError& failure) {
    if (failure.timeout || failure.temporary) return true;
    // Lower-casing makes the match independent of case, so "unexpected EOF" is found by "eof". For
    // TLS both words must occur, in either order.
    std::string message = text::toLower(failure.error.message);
    auto has = [&](std::string_view part) { return message.find(part) != std::string::npos; };
    return has("connection reset by peer") || (has("tls") && has("timeout")) || has("eof");
}

Executor::Executor(std::chrono::milliseconds timeout, std::string userAgent, net::IntervalLimiter& limiter,
                   net::Sleeper sleeper)
    : http_(timeout), userAgent_(std::move(userAgent)), limiter_(limiter), sleeper_(std::move(sleeper)) {}

Result<nlohmann::json> Executor::getJson(const std::string& url, const net::TimeBudget& budget) const {
    net::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", userAgent_}, {"Accept", "application/json"}};
    request.budget = &budget;

    // The loop needs no end condition: on the last attempt every path returns, so control cannot
    // run off the end.
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt == kMaxAttempts;
        if (auto paced = limiter_.wait(budget); !paced) {
            // Only the budget stops a pacing wait, and an ended budget counts as a time-out.
            if (last) return paced.error();
            continue;
        }
        // A new sink for each attempt keeps bytes of a failed answer out of the next one.
        net::CappedBodySink body(kMaxBodyBytes);
        net::HttpOutcome outcome = http_.send(request, body);
        if (!outcome.ok()) {
            if (last || !isRetryable(*outcome.failure)) return outcome.failure->error;
            continue;
        }
        // Tested before the status, so an oversized 500 answer is not tried again.
        if (body.overflowed()) {
            return internal(fmt::format("musicbrainz response too large ({} bytes)", body.body().size()));
        }
        if (outcome.head.status == 200) {
            auto parsed = jsonread::parseObject(body.body());
            if (!parsed) return parsed.error().wrap("decode musicbrainz json: ");
            return std::move(parsed).value();
        }
        Error failure = internal(fmt::format("musicbrainz http {}: {}", outcome.head.status, body.body()));
        if (last) return failure;
        if (outcome.head.status == 429) {
            // A Retry-After of 172800 seconds is cut to 86400; a value of 0 skips the sleep and
            // leaves only the limiter's pacing.
            std::int64_t seconds = std::min(net::retryAfterSeconds(outcome.head), kMaxRetryAfterSeconds);
            // An ended budget makes the next attempt fail at once, so the result is not needed here.
            if (seconds > 0) (void)sleeper_(std::chrono::seconds(seconds), budget);
            continue;
        }
        // Statuses from 500 up fall through to the next attempt without a sleep of their own.
        if (outcome.head.status < 500) return failure;
    }
}

}  // namespace auralcrate::metadata::musicbrainz
