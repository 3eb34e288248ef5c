// The background task that sweeps the cache periodically until it is stopped.
#pragma once

#include <chrono>

#include "cache/cache.h"
#include "support/periodic_task.h"

namespace auralcrate::cache {

inline constexpr std::chrono::milliseconds kSweepInterval = std::chrono::seconds(120);

class SweepTask {
public:
    // Starts the task; the first sweep runs one interval after the start.
    explicit SweepTask(Cache& cache, std::chrono::milliseconds interval = kSweepInterval)
        : task_(interval, [&cache] { cache.sweep(); }) {}

private:
    support::PeriodicTask task_;
};

}  // namespace auralcrate::cache
