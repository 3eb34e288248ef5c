#include "http/rate_limiter.h"

#include <algorithm>

namespace auralcrate::http {

RateLimiter::RateLimiter(const Clock& clock, int max, std::int64_t windowSeconds)
    : clock_(clock), max_(max), windowSeconds_(windowSeconds) {}

// Once per window length every ended window goes, so the map holds at most
// the addresses seen during the last two windows.
void RateLimiter::dropEndedWindows(std::int64_t now) {
    std::int64_t due = nextSweep_.load(std::memory_order_relaxed);
    if (now < due || !nextSweep_.compare_exchange_strong(due, now + windowSeconds_)) return;
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        for (auto it = shard.windows.begin(); it != shard.windows.end();) {
            it = now >= it->second.end ? shard.windows.erase(it) : std::next(it);
        }
    }
}

Response RateLimiter::handle(Request& request, const Next& next) {
    std::int64_t now = clock_.nowSeconds();
    int count;
    std::int64_t end;
    bool counted;
    {
        dropEndedWindows(now);
        Shard& shard = shards_[std::hash<std::string>{}(request.clientAddress) % kShards];
        std::lock_guard lock(shard.mutex);
        Window& window = shard.windows[request.clientAddress];
        if (window.end == 0 || now >= window.end) {
            window.end = now + windowSeconds_;
            window.count = 0;
        }
        // A request with a body was counted when it was admitted; its second
        // run only reports the window.
        counted = request.chainRun != ChainRun::AfterAdmission;
        if (counted) ++window.count;
        count = window.count;
        end = window.end;
    }
    std::string resetIn = std::to_string(end - now);
    if (counted && count > max_) {
        Response refused = Response::text(429, "Too Many Requests");
        refused.setHeader("Retry-After", resetIn);
        return refused;
    }
    Response response = next();
    response.setHeader("X-RateLimit-Limit", std::to_string(max_));
    response.setHeader("X-RateLimit-Remaining", std::to_string(std::max(0, max_ - count)));
    response.setHeader("X-RateLimit-Reset", resetIn);
    return response;
}

}  // namespace auralcrate::http
