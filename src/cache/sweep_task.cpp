/*
 * Runs the cache sweep on a thread of its own, once per interval, until destruction sets the stop
 * flag, wakes the thread and joins it.
 */
#include "cache/sweep_task.h"

namespace auralcrate::cache {

SweepTask::SweepTask(Cache& cache, std::chrono::milliseconds interval)
    : cache_(cache), interval_(interval), thread_([this] { run(); }) {}

SweepTask::~SweepTask() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SweepTask::run() {
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now() + interval_;
    while (!stopping_) {
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) break;
        // Released so that the destructor can set the flag during a long sweep.
        lock.unlock();
        cache_.sweep();
        lock.lock();
        next += interval_;
    }
}

}  // namespace auralcrate::cache
