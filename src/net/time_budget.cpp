/*
 * Measures what is left until a deadline and sleeps no longer than that.
 */
#include "net/time_budget.h"

#include <thread>

namespace auralcrate::net {

TimeBudget::Clock::duration TimeBudget::remaining() const {
    if (!end_) return Clock::duration::max();
    auto left = *end_ - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

Error TimeBudget::exceededError() {
    return internal("time budget exceeded");
}

Status sleepWithin(std::chrono::nanoseconds length, const TimeBudget& budget) {
    if (length <= std::chrono::nanoseconds::zero()) {
        if (budget.expired()) return TimeBudget::exceededError();
        return {};
    }
    auto left = budget.remaining();
    // A sleep longer than the budget is bound to fail, yet the rest is still waited out, so the
    // error is not reported before the budget has ended.
    if (left < length) {
        std::this_thread::sleep_for(left);
        return TimeBudget::exceededError();
    }
    std::this_thread::sleep_for(length);
    return {};
}

}  // namespace auralcrate::net
