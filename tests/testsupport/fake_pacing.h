// Pacing time that tests control: the clock moves only when a paced caller
// "sleeps", and every requested sleep is recorded, so spacing is checked
// without waiting for it.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "net/pacing_time.h"

namespace auralcrate::testsupport {

class FakePacing {
public:
    // The PacingTime to hand to a limiter, ticker or client; it refers to this object.
    net::PacingTime time();
    // A sleeper that only records (for Retry-After waits).
    net::Sleeper sleeper();

    void advance(std::chrono::nanoseconds step);
    std::vector<std::chrono::nanoseconds> sleeps() const;

private:
    mutable std::mutex mutex_;
    std::chrono::nanoseconds now_{std::chrono::hours(1)};
    std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace auralcrate::testsupport
