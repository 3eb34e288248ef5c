/*
 * Hands out one limiter, built on first use and shared by callers.
 */
#include "musicbrainz/ratelimit.h"

namespace auralcrate::musicbrainz {

net::IntervalLimiter& processLimiter() {
    static net::IntervalLimiter limiter(kRequestInterval);
    return limiter;
}

}  // namespace auralcrate::musicbrainz
