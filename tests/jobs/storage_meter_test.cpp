// The shared storage walk: one at a time, at most one per freshness period,
// the last figure for callers that arrive while a walk runs, and for those
// that must never wait a walk of the meter's own.
#include "jobs/storage_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace auralcrate::jobs {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

// A walk that counts itself and, while held, waits until it is released.
class FakeWalk {
public:
    std::int64_t operator()(const std::string& folder) {
        int n = ++walks;
        started.store(true);
        while (held.load()) std::this_thread::sleep_for(1ms);
        return static_cast<std::int64_t>(folder.size()) * 1000 + n;
    }
    std::atomic<int> walks{0};
    std::atomic<bool> held{false};
    std::atomic<bool> started{false};
};

class StorageMeterTest : public ::testing::Test {
protected:
    FakeWalk walk;
    std::atomic<SteadyTime> now{SteadyTime{} + 1h};
    // Last: it goes first, waiting for a walk of its own thread that uses the two above.
    StorageMeter meter{[this](const std::string& f) { return walk(f); }, [this] { return now.load(); }};
};

TEST_F(StorageMeterTest, CallersArrivingTogetherShareOneWalk) {
    walk.held = true;
    std::vector<std::future<std::int64_t>> callers;
    callers.push_back(std::async(std::launch::async, [&] { return meter.bytes("/lib"); }));
    while (!walk.started) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 7; ++i)
        callers.push_back(std::async(std::launch::async, [&] { return meter.bytes("/lib"); }));
    std::this_thread::sleep_for(20ms);
    walk.held = false;
    for (auto& caller : callers) EXPECT_EQ(caller.get(), 4001);
    EXPECT_EQ(walk.walks, 1);
}

TEST_F(StorageMeterTest, AFigureStaysFreshForTenSecondsAfterItsWalk) {
    EXPECT_EQ(meter.bytes("/lib"), 4001);
    now = now.load() + 9s;
    EXPECT_EQ(meter.bytes("/lib"), 4001);
    EXPECT_EQ(walk.walks, 1);
    now = now.load() + 1s;
    EXPECT_EQ(meter.bytes("/lib"), 4002);
    EXPECT_EQ(walk.walks, 2);
}

TEST_F(StorageMeterTest, WhileAWalkRunsTheLastFigureIsGivenAtOnce) {
    EXPECT_EQ(meter.bytes("/lib"), 4001);
    now = now.load() + 11s;
    walk.held = true;
    walk.started = false;
    auto walking = std::async(std::launch::async, [&] { return meter.bytes("/lib"); });
    while (!walk.started) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(meter.bytes("/lib"), 4001);  // does not wait for the running walk
    walk.held = false;
    EXPECT_EQ(walking.get(), 4002);
    EXPECT_EQ(meter.bytes("/lib"), 4002);
    EXPECT_EQ(walk.walks, 2);
}

TEST_F(StorageMeterTest, EachFolderHasItsOwnFigureButWalksNeverOverlap) {
    walk.held = true;
    auto first = std::async(std::launch::async, [&] { return meter.bytes("/lib"); });
    while (!walk.started) std::this_thread::sleep_for(1ms);
    auto other = std::async(std::launch::async, [&] { return meter.bytes("/other"); });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(walk.walks, 1) << "the second folder waits for the running walk";
    walk.held = false;
    EXPECT_EQ(first.get(), 4001);
    EXPECT_EQ(other.get(), 6002);
    EXPECT_EQ(walk.walks, 2);
}

TEST_F(StorageMeterTest, TheLastFigureNeverWaitsAndStaleOnesAreMeasuredInTheBackground) {
    walk.held = true;
    EXPECT_EQ(meter.lastBytes("/lib"), std::nullopt);  // nothing measured yet, and no wait for it
    while (!walk.started) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(meter.lastBytes("/lib"), std::nullopt);  // the walk runs on the meter's thread
    walk.held = false;
    EXPECT_EQ(meter.bytes("/lib"), 4001);  // a caller that may wait takes that walk's figure
    EXPECT_EQ(meter.lastBytes("/lib"), 4001);
    EXPECT_EQ(walk.walks, 1);
    now = now.load() + 11s;
    EXPECT_EQ(meter.lastBytes("/lib"), 4001);  // stale, still given at once
    std::optional<std::int64_t> latest;
    for (int i = 0; i < 10000 && latest != 4002; ++i) {
        std::this_thread::sleep_for(1ms);
        latest = meter.lastBytes("/lib");
    }
    EXPECT_EQ(latest, 4002);
    EXPECT_EQ(walk.walks, 2);
}

}  // namespace
}  // namespace auralcrate::jobs
