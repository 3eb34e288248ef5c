// A time budget shared by the steps of one operation (a search and the look-ups
// that follow it), and the budget-aware sleep that pacing and retries use.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "support/result.h"

namespace auralcrate::net {

class TimeBudget {
public:
    using Clock = std::chrono::steady_clock;

    // A budget that never ends.
    static TimeBudget unlimited() { return TimeBudget(std::nullopt); }
    // A budget that ends the given time from now.
    static TimeBudget lasting(Clock::duration length) { return TimeBudget(Clock::now() + length); }

    bool limited() const { return end_.has_value(); }
    bool expired() const { return end_ && Clock::now() >= *end_; }
    // Time left; zero once expired, Clock::duration::max() when unlimited.
    Clock::duration remaining() const;

    // The error every operation reports once the budget has ended.
    static Error exceededError();

private:
    explicit TimeBudget(std::optional<Clock::time_point> end) : end_(end) {}
    std::optional<Clock::time_point> end_;
};

// Sleeps for a duration, cut short when the budget ends, in which case the
// budget's error is returned. Injected where tests must not really sleep.
using Sleeper = std::function<Status(std::chrono::nanoseconds, const TimeBudget&)>;

// The real sleeper.
Status sleepWithin(std::chrono::nanoseconds length, const TimeBudget& budget);

}  // namespace auralcrate::net
