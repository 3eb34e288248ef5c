/*
 * Hands each caller a tick by its index, so concurrent callers queue on successive ticks; wait()
 * sleeps after reserve() has released the lock.
 */
#include "net/ticker.h"

namespace auralcrate::net {

Ticker::Ticker(std::chrono::nanoseconds interval, PacingTime time)
    : interval_(interval), time_(std::move(time)), start_(time_.now()) {}

std::chrono::nanoseconds Ticker::reserve() {
    // No interval means no pacing, and the division below needs a divisor above zero.
    if (interval_ <= std::chrono::nanoseconds::zero()) return std::chrono::nanoseconds::zero();
    std::lock_guard lock(mutex_);
    auto now = time_.now();
    // With 1 s ticks and a first call at 3.5 s, fired is 3 and it goes at once; a second call then
    // takes tick 4 and waits 0.5 s.
    std::int64_t fired = (now - start_) / interval_;
    if (fired > lastTaken_) {
        // The saved tick; those that fired while it waited were dropped.
        lastTaken_ = fired;
        return std::chrono::nanoseconds::zero();
    }
    ++lastTaken_;
    return start_ + lastTaken_ * interval_ - now;
}

Status Ticker::wait(const TimeBudget& budget) {
    if (budget.expired()) return TimeBudget::exceededError();
    auto waitFor = reserve();
    if (waitFor <= std::chrono::nanoseconds::zero()) return {};
    return time_.sleep(waitFor, budget);
}

}  // namespace auralcrate::net
