#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "net/interval_limiter.h"
#include "net/ticker.h"
#include "testsupport/fake_pacing.h"

namespace auralcrate::net {
namespace {

using namespace std::chrono_literals;
using testsupport::FakePacing;
using Waits = std::vector<std::chrono::nanoseconds>;

TEST(IntervalLimiter, FirstGoesAtOnceAndConcurrentCallersGetSlotsOneIntervalApart) {
    FakePacing pacing;
    IntervalLimiter limiter(2s, pacing.time());
    EXPECT_EQ((Waits{limiter.reserve(), limiter.reserve(), limiter.reserve()}), (Waits{0s, 2s, 4s}));
}

TEST(IntervalLimiter, AfterAPauseTheNextGoesAtOnce) {
    FakePacing pacing;
    IntervalLimiter limiter(2s, pacing.time());
    EXPECT_EQ(limiter.reserve(), 0s);
    pacing.advance(500ms);
    EXPECT_EQ(limiter.reserve(), 1500ms);
    pacing.advance(10s);
    EXPECT_EQ(limiter.reserve(), 0s);
    EXPECT_EQ(limiter.reserve(), 2s);
}

TEST(IntervalLimiter, WaitSleepsForTheReservedSlot) {
    FakePacing pacing;
    IntervalLimiter limiter(500ms, pacing.time());
    auto budget = TimeBudget::unlimited();
    ASSERT_TRUE(limiter.wait(budget).ok());
    ASSERT_TRUE(limiter.wait(budget).ok());
    ASSERT_TRUE(limiter.wait(budget).ok());
    EXPECT_EQ(pacing.sleeps(), (Waits{500ms, 500ms}));
}

TEST(IntervalLimiter, AnEndedBudgetTakesNoSlot) {
    FakePacing pacing;
    IntervalLimiter limiter(2s, pacing.time());
    auto ended = TimeBudget::lasting(0s);
    Status waited = limiter.wait(ended);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().message, TimeBudget::exceededError().message);
    EXPECT_EQ(limiter.reserve(), 0s);
}

TEST(IntervalLimiter, ABudgetThatEndsDuringTheWaitIsAnError) {
    IntervalLimiter limiter(10s);  // real time: the budget cuts the wait short
    auto budget = TimeBudget::lasting(50ms);
    ASSERT_TRUE(limiter.wait(budget).ok());
    Status second = limiter.wait(budget);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, TimeBudget::exceededError().message);
}

TEST(IntervalLimiter, ConcurrentWaitersAreSpacedInRealTime) {
    IntervalLimiter limiter(60ms);
    auto budget = TimeBudget::unlimited();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::time_point> passed(3);
    std::vector<std::thread> threads;
    for (auto& t : passed) {
        threads.emplace_back([&] {
            ASSERT_TRUE(limiter.wait(budget).ok());
            t = std::chrono::steady_clock::now();
        });
    }
    for (auto& t : threads) t.join();
    std::sort(passed.begin(), passed.end());
    // Lower bounds only (delays can only add to them): the k-th waiter passed k slots after the start.
    EXPECT_GE(passed[1] - start, 60ms);
    EXPECT_GE(passed[2] - start, 120ms);
}

TEST(Ticker, TicksFollowTheCreationTimeAndSaveOneTick) {
    FakePacing pacing;
    Ticker ticker(200ms, pacing.time());
    // Right after creation the first tick is 200 ms away; waiters queue on later ticks.
    EXPECT_EQ((Waits{ticker.reserve(), ticker.reserve()}), (Waits{200ms, 400ms}));
    // A long pause: the one saved tick goes at once, the next waits for the following tick.
    pacing.advance(1s + 50ms);  // now 1050 ms after creation
    EXPECT_EQ(ticker.reserve(), 0s);
    EXPECT_EQ(ticker.reserve(), 150ms);
    EXPECT_EQ(ticker.reserve(), 350ms);
}

TEST(Ticker, AZeroIntervalNeverWaits) {
    FakePacing pacing;
    Ticker ticker(0ms, pacing.time());
    EXPECT_EQ(ticker.reserve(), 0s);
    EXPECT_EQ(ticker.reserve(), 0s);
}

}  // namespace
}  // namespace auralcrate::net
