// Reads one MusicBrainz answer: paced, with the service's headers, a bounded
// body, and up to three attempts for answers and failures that may pass.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <string>

#include "net/http_client.h"
#include "net/interval_limiter.h"
#include "net/time_budget.h"
#include "support/result.h"

namespace auralcrate::metadata::musicbrainz {

class Executor {
public:
    static constexpr int kMaxAttempts = 3;
    static constexpr std::size_t kMaxBodyBytes = 2097152;  // 2 MiB

    // The limiter paces every attempt; the sleeper waits out a 429's Retry-After.
    Executor(std::chrono::milliseconds timeout, std::string userAgent, net::IntervalLimiter& limiter,
             net::Sleeper sleeper);

    // GETs the address and decodes the 200 answer as JSON.
    Result<nlohmann::json> getJson(const std::string& url, const net::TimeBudget& budget) const;

private:
    net::HttpClient http_;
    std::string userAgent_;
    net::IntervalLimiter& limiter_;
    net::Sleeper sleeper_;
};

// Whether a failed exchange is worth another attempt: a time-out or a passing
// condition, or a message that names a reset connection, a TLS time-out or an
// early end of file.
bool isRetryable(const net::TransportError& failure);

}  // namespace auralcrate::metadata::musicbrainz
