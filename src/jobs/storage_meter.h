// One measurement of the library's storage size, shared by every caller.
//
// Measuring the processed folder walks every file of the library (tens of
// seconds on a large or slow tree). Every open status stream and the
// statistics route ask for the figure, so the meter runs at most one walk at
// a time and keeps its figure fresh for a while: a caller that finds a fresh
// figure takes it; one that arrives while a walk runs takes the figure before
// it, or waits for the walk when there is none yet; only a caller that finds
// neither starts a walk, on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace auralcrate::jobs {

class StorageMeter {
public:
    using Measure = std::function<std::int64_t(const std::string& folder)>;
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    // How long after a walk ends its figure is given out without a new walk.
    static constexpr std::chrono::seconds kFreshFor{10};

    explicit StorageMeter(Measure measure, SteadyNow now = std::chrono::steady_clock::now);
    StorageMeter(const StorageMeter&) = delete;
    StorageMeter& operator=(const StorageMeter&) = delete;

    // The size of folder: the fresh figure, the last one while a walk runs,
    // or a new walk's.
    std::int64_t bytes(const std::string& folder);

private:
    struct Figure {
        std::int64_t bytes = 0;
        std::chrono::steady_clock::time_point measuredAt;
    };

    Measure measure_;
    SteadyNow now_;
    std::mutex mutex_;
    std::condition_variable walkDone_;
    bool walking_ = false;
    // One figure per folder: a stream keeps the folder it started with, so
    // two folders may be asked for while the settings change.
    std::map<std::string, Figure> figures_;
};

}  // namespace auralcrate::jobs
