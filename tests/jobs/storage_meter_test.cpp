// The shared storage walk: one at a time, at most one per freshness period,
// the last figure for callers that arrive while a walk runs.
#include "jobs/storage_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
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
    StorageMeter meter{[this](const std::string& f) { return walk(f); }, [this] { return now.load(); }};
    FakeWalk walk;
    std::atomic<SteadyTime> now{SteadyTime{} + 1h};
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

}  // namespace
}  // namespace auralcrate::jobs
