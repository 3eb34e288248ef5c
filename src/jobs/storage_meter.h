// One measurement of the library's storage size, shared by every caller.
//
// Measuring the processed folder walks every file of the library (tens of
// seconds on a large or slow tree). Every open status stream and the
// statistics route ask for the figure, so the meter runs at most one walk at
// a time and keeps its figure fresh for a while. A stream step must never
// wait for a walk: it takes the last figure there is (lastBytes), and when
// that is missing or no longer fresh the meter starts a walk on a thread of
// its own, whose figure a later step takes. The statistics route may wait
// (bytes): it takes a fresh figure, the last one while a walk runs, or waits
// for the walk when there is none yet.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace auralcrate::jobs {

class StorageMeter {
public:
    using Measure = std::function<std::int64_t(const std::string& folder)>;
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    // How long after a walk ends its figure is given out without a new walk.
    static constexpr std::chrono::seconds kFreshFor{10};

    explicit StorageMeter(Measure measure, SteadyNow now = std::chrono::steady_clock::now);
    // Waits for a walk still running on the meter's thread.
    ~StorageMeter();
    StorageMeter(const StorageMeter&) = delete;
    StorageMeter& operator=(const StorageMeter&) = delete;

    // The size of folder: the fresh figure, the last one while a walk runs,
    // or a new walk's (on the caller's thread).
    std::int64_t bytes(const std::string& folder);
    // Never waits: the last figure of folder, nullopt when none was measured
    // yet. A missing or stale figure starts a walk on the meter's thread.
    std::optional<std::int64_t> lastBytes(const std::string& folder);

private:
    struct Figure {
        std::int64_t bytes = 0;
        std::chrono::steady_clock::time_point measuredAt;
    };

    // Under mutex_, when no walk runs.
    void startWalkLocked(const std::string& folder);
    void finishWalk(const std::string& folder, std::optional<std::int64_t> measured);

    Measure measure_;
    SteadyNow now_;
    std::mutex mutex_;
    std::condition_variable walkDone_;
    bool walking_ = false;
    // One figure per folder: a stream keeps the folder it started with, so
    // two folders may be asked for while the settings change.
    std::map<std::string, Figure> figures_;
    std::thread walker_;  // the last walk lastBytes started
};

}  // namespace auralcrate::jobs
