/*
 * Holds one function-local static limiter, so callers without their own share its pacing.
 */
#include "metadata/musicbrainz/ratelimit.h"

namespace auralcrate::metadata::musicbrainz {

net::IntervalLimiter& processLimiter() {
    static net::IntervalLimiter limiter(kRequestInterval);
    return limiter;
}

}  // namespace auralcrate::metadata::musicbrainz
