/*
 * Checks that SweepTask sweeps the cache repeatedly in the background and that its destructor ends
 * this promptly. Entries age by the manual clock, while the task's interval and the waits below
 * run on real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cache/sweep_task.h"
#include "testsupport/cache_probe.h"
#include "testsupport/captured_log.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::cache {
namespace {

TEST(SweepTask, SweepsOnItsIntervalUntilStopped) {
    ::testsupport::CapturedLog log;
    testsupport::ManualClock clock;
    Cache cache(clock);
    ASSERT_TRUE(cache.setRecommendationCache("u", {"a"}, {}).ok());
    clock.advanceSeconds(1801);
    {
        // The inner block ends the task's life while the cache it refers to is still there.
        SweepTask task(cache, std::chrono::milliseconds(1));
        // The sweep happens on another thread at no fixed moment, so the test polls, and gives up
        // after five real seconds instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (CacheProbe::entry(cache, recommendationKey("u")) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(CacheProbe::entry(cache, recommendationKey("u")));
    }
    // Stopped: a stale entry written now stays.
    ASSERT_TRUE(cache.setRecommendationCache("v", {"a"}, {}).ok());
    clock.advanceSeconds(1801);
    // Five intervals pass, enough for a task still running to have swept the entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(CacheProbe::entry(cache, recommendationKey("v")));
}

TEST(SweepTask, StopsAtOnceWithTheDefaultInterval) {
    ::testsupport::CapturedLog log;
    Cache cache;
    const auto start = std::chrono::steady_clock::now();
    { SweepTask task(cache); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace auralcrate::cache
