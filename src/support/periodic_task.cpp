#include "support/periodic_task.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "support/log.h"

namespace auralcrate::support {

PeriodicTask::PeriodicTask(std::chrono::milliseconds interval, std::function<void()> work)
    : interval_(interval), work_(std::move(work)), thread_([this] { run(); }) {}

PeriodicTask::~PeriodicTask() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PeriodicTask::run() {
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now() + interval_;
    while (!stopping_) {
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) break;
        lock.unlock();
        runOnce();
        lock.lock();
        // A run that took longer than the interval is not made up for.
        next = std::max(next + interval_, std::chrono::steady_clock::now());
    }
}

// A piece of housekeeping that fails once must not end the process, nor
// the task: the next interval tries again.
void PeriodicTask::runOnce() {
    try {
        work_();
    } catch (const std::exception& e) {
        log::printf("periodic task failed: {}", e.what());
    } catch (...) {
        log::printf("periodic task failed: unknown error");
    }
}

}  // namespace auralcrate::support
