// Where request pacing reads the time and how it sleeps; tests replace both so
// that spacing is checked without waiting for it.
#pragma once

#include <chrono>
#include <functional>

#include "net/time_budget.h"

namespace auralcrate::net {

struct PacingTime {
    // A monotonic reading; only differences matter.
    std::function<std::chrono::nanoseconds()> now;
    Sleeper sleep;

    // The steady clock and a real, budget-aware sleep.
    static PacingTime real();
};

}  // namespace auralcrate::net
