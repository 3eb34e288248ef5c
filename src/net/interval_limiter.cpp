/*
 * Books time slots under a lock: reserve() moves nextSlot_ on, and wait() sleeps for the time it
 * returned.
 */
#include "net/interval_limiter.h"

#include <algorithm>

namespace auralcrate::net {

IntervalLimiter::IntervalLimiter(std::chrono::nanoseconds interval, PacingTime time)
    : interval_(interval), time_(std::move(time)) {}

std::chrono::nanoseconds IntervalLimiter::reserve() {
    std::lock_guard lock(mutex_);
    auto now = time_.now();
    if (!nextSlot_) nextSlot_ = now;
    auto slot = *nextSlot_;
    auto waitFor = now < slot ? slot - now : std::chrono::nanoseconds::zero();
    // With a 1 s interval, callers at 0, 0 and 0.2 s wait 0, 1 and 1.8 s. Slots unused during a
    // pause are not saved.
    nextSlot_ = std::max(now, slot) + interval_;
    return waitFor;
}

Status IntervalLimiter::wait(const TimeBudget& budget) {
    if (budget.expired()) return TimeBudget::exceededError();
    auto waitFor = reserve();
    if (waitFor <= std::chrono::nanoseconds::zero()) return {};
    return time_.sleep(waitFor, budget);
}

}  // namespace auralcrate::net
