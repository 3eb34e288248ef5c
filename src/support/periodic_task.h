// A background thread that runs one piece of housekeeping at a fixed interval
// until it is destroyed: closing idle descriptors, giving freed memory back.
// A run that throws is logged and the task goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace auralcrate::support {

class PeriodicTask {
public:
    // Starts the thread; the first run is one interval after the start.
    PeriodicTask(std::chrono::milliseconds interval, std::function<void()> work);
    // Stops and joins the thread (a run in progress finishes first).
    ~PeriodicTask();
    PeriodicTask(const PeriodicTask&) = delete;
    PeriodicTask& operator=(const PeriodicTask&) = delete;

private:
    void run();
    void runOnce();

    const std::chrono::milliseconds interval_;
    const std::function<void()> work_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace auralcrate::support
