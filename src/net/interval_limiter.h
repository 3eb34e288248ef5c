// Request pacing by reserved slots: the first request goes at once and
// concurrent callers get slots one interval apart. The lock is held only to
// reserve a slot, never while sleeping.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "net/pacing_time.h"
#include "net/time_budget.h"
#include "support/result.h"

namespace auralcrate::net {

class IntervalLimiter {
public:
    explicit IntervalLimiter(std::chrono::nanoseconds interval, PacingTime time = PacingTime::real());
    IntervalLimiter(const IntervalLimiter&) = delete;
    IntervalLimiter& operator=(const IntervalLimiter&) = delete;

    // Reserves the next free slot and sleeps until it comes. A budget that ends
    // during the sleep returns its error; the slot stays used. A budget that has
    // already ended returns its error without taking a slot, so an abandoned
    // operation does not push every other caller back.
    Status wait(const TimeBudget& budget);

    // Reserves the next free slot and returns how long the caller must wait for it.
    std::chrono::nanoseconds reserve();

    std::chrono::nanoseconds interval() const { return interval_; }

private:
    const std::chrono::nanoseconds interval_;
    PacingTime time_;
    std::mutex mutex_;
    std::optional<std::chrono::nanoseconds> nextSlot_;
};

}  // namespace auralcrate::net
