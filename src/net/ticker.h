// Request pacing by a ticker that fires every interval from its creation and
// saves at most one tick while nobody waits: after a pause the first request
// goes at once, and every request takes one tick. Needs no thread: the ticks
// are computed from the creation time.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "net/pacing_time.h"
#include "net/time_budget.h"
#include "support/result.h"

namespace auralcrate::net {

class Ticker {
public:
    explicit Ticker(std::chrono::nanoseconds interval, PacingTime time = PacingTime::real());
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Takes the next tick, sleeping until it comes; an ended budget returns its error.
    Status wait(const TimeBudget& budget = TimeBudget::unlimited());

    // Takes the next tick and returns how long the caller must wait for it.
    std::chrono::nanoseconds reserve();

private:
    const std::chrono::nanoseconds interval_;
    PacingTime time_;
    const std::chrono::nanoseconds start_;
    std::mutex mutex_;
    std::int64_t lastTaken_ = 0;  // index of the last tick handed out (tick 1 fires one interval after start)
};

}  // namespace auralcrate::net
