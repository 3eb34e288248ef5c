// The background task that sweeps the cache periodically until it is stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cache/cache.h"

namespace auralcrate::cache {

inline constexpr std::chrono::milliseconds kSweepInterval = std::chrono::seconds(120);

class SweepTask {
public:
    // Starts the task; the first sweep runs one interval after the start.
    explicit SweepTask(Cache& cache, std::chrono::milliseconds interval = kSweepInterval);
    // Stops and joins the task.
    ~SweepTask();
    SweepTask(const SweepTask&) = delete;
    SweepTask& operator=(const SweepTask&) = delete;

private:
    void run();

    Cache& cache_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace auralcrate::cache
