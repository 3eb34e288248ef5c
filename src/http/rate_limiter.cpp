#include "http/rate_limiter.h"

namespace auralcrate::http {

RateLimiter::RateLimiter(const Clock& clock, int max, std::int64_t windowSeconds)
    : clock_(clock), max_(max), windowSeconds_(windowSeconds) {}

// Once per window length every ended window goes, so the map holds at most
// the addresses seen during the last two windows.
void RateLimiter::dropEndedWindows(std::int64_t now) {
    if (now < nextSweep_) return;
    for (auto it = windows_.begin(); it != windows_.end();) {
        it = now >= it->second.end ? windows_.erase(it) : std::next(it);
    }
    nextSweep_ = now + windowSeconds_;
}

Response RateLimiter::handle(Request& request, const Next& next) {
    std::int64_t now = clock_.nowSeconds();
    int count;
    std::int64_t end;
    {
        std::lock_guard lock(mutex_);
        dropEndedWindows(now);
        Window& window = windows_[request.clientAddress];
        if (window.end == 0 || now >= window.end) {
            window.end = now + windowSeconds_;
            window.count = 0;
        }
        count = ++window.count;
        end = window.end;
    }
    std::string resetIn = std::to_string(end - now);
    if (count > max_) {
        Response refused = Response::text(429, "Too Many Requests");
        refused.setHeader("Retry-After", resetIn);
        return refused;
    }
    Response response = next();
    response.setHeader("X-RateLimit-Limit", std::to_string(max_));
    response.setHeader("X-RateLimit-Remaining", std::to_string(max_ - count));
    response.setHeader("X-RateLimit-Reset", resetIn);
    return response;
}

std::size_t RateLimiter::trackedAddresses() const {
    std::lock_guard lock(mutex_);
    return windows_.size();
}

}  // namespace auralcrate::http
