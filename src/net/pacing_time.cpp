/*
 * Ties pacing to the steady clock, which wall-clock changes do not move, and to the sleepWithin
 * function.
 */
#include "net/pacing_time.h"

namespace auralcrate::net {

PacingTime PacingTime::real() {
    return PacingTime{
        [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        },
        sleepWithin,
    };
}

}  // namespace auralcrate::net
