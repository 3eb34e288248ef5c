// Fixed-window rate limiting per client address, counted in process memory.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/router.h"
#include "support/clock.h"

namespace auralcrate::http {

class RateLimiter {
public:
    static constexpr int kDefaultMax = 600;
    static constexpr std::int64_t kDefaultWindowSeconds = 60;

    explicit RateLimiter(const Clock& clock = SystemClock::instance(), int max = kDefaultMax,
                         std::int64_t windowSeconds = kDefaultWindowSeconds);

    // Counts the request against its client address's window; over the limit
    // answers 429, otherwise runs the chain and adds the X-RateLimit headers.
    Response handle(Request& request, const Next& next);
    // The limiter as a middleware; the limiter must outlive the router using it.
    NonWaitingMiddleware middleware() {
        return {[this](Request& request, const Next& next) { return handle(request, next); }};
    }

private:
    friend struct RateLimiterProbe;  // tests count the addresses whose window is kept
    struct Window {
        std::int64_t end = 0;
        int count = 0;
    };
    // The addresses are spread over shards, each with its own lock, so that
    // requests from different clients do not queue on one mutex.
    static constexpr std::size_t kShards = 64;
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, Window> windows;
    };
    // Once per window length the first request to notice drops every ended
    // window, one shard at a time.
    void dropEndedWindows(std::int64_t now);

    const Clock& clock_;
    const int max_;
    const std::int64_t windowSeconds_;
    std::array<Shard, kShards> shards_;
    std::atomic<std::int64_t> nextSweep_{0};
};

}  // namespace auralcrate::http
