#include "auth/failure_counts.h"

#include <gtest/gtest.h>

#include "testsupport/manual_clock.h"

namespace auralcrate::auth {
namespace {

constexpr std::uint32_t kFree = 5;

class FailureCountsTest : public ::testing::Test {
protected:
    void failTimes(FailureCounts& counts, const std::string& key, int times) {
        for (int i = 0; i < times; ++i) counts.fail(key, clock.nowNanos());
    }
    // Failures the key may still have before it waits: how far its count is
    // from its free failures (kFree for a key without a count).
    int freeLeft(FailureCounts& counts, const std::string& key) {
        int left = 0;
        while (counts.waitSeconds(key, clock.nowNanos()) == 0 && left <= static_cast<int>(kFree)) {
            counts.fail(key, clock.nowNanos());
            ++left;
        }
        for (int i = 0; i < left; ++i) counts.takeBack(key, clock.nowNanos());
        return left;
    }

    testsupport::ManualClock clock;
};

TEST_F(FailureCountsTest, TheFewestFailuresGiveWayFirstAndABlockedCountNever) {
    FailureCounts counts(kFree, 3);
    failTimes(counts, "blocked", kFree + 3);  // waits 8 s
    clock.advanceSeconds(1);
    failTimes(counts, "four", 4);
    clock.advanceSeconds(1);
    failTimes(counts, "one", 1);
    failTimes(counts, "new", 1);  // "one" goes, not the older "four" nor the blocked count
    failTimes(counts, "four", 1);
    EXPECT_GT(counts.waitSeconds("four", clock.nowNanos()), 0);
    failTimes(counts, "one", 4);  // "new" goes; "one" starts again from nothing
    EXPECT_EQ(counts.waitSeconds("one", clock.nowNanos()), 0);
    EXPECT_GT(counts.waitSeconds("blocked", clock.nowNanos()), 0);

    // Once every count has reached its free failures, none gives way: a new
    // key is not counted, neither while they wait nor between their waits.
    failTimes(counts, "one", 1);
    failTimes(counts, "stranger", 10);
    EXPECT_EQ(counts.waitSeconds("stranger", clock.nowNanos()), 0);
    EXPECT_EQ(counts.size(), 3u);
    clock.advanceSeconds(kLongestSignInWaitSeconds);
    failTimes(counts, "stranger", 10);
    EXPECT_EQ(counts.size(), 3u);
    failTimes(counts, "blocked", 1);
    EXPECT_EQ(counts.waitSeconds("blocked", clock.nowNanos()), 16);
}

TEST_F(FailureCountsTest, AForgottenCountMakesRoomBeforeALiveOne) {
    FailureCounts counts(kFree, 2);
    failTimes(counts, "old", kFree);
    clock.advanceSeconds(kSignInFailuresForgottenAfterSeconds - 10);
    failTimes(counts, "recent", 2);
    clock.advanceSeconds(10);
    failTimes(counts, "new", 1);
    EXPECT_EQ(freeLeft(counts, "recent"), static_cast<int>(kFree) - 2);
    EXPECT_EQ(freeLeft(counts, "new"), static_cast<int>(kFree) - 1);
}

TEST_F(FailureCountsTest, ATakenBackFailureShortensTheWaitAndTheLastTakesTheCount) {
    FailureCounts counts(kFree, FailureCounts::kUnbounded);
    failTimes(counts, "key", kFree + 2);
    EXPECT_EQ(counts.waitSeconds("key", clock.nowNanos()), 4);
    counts.takeBack("key", clock.nowNanos());
    EXPECT_EQ(counts.waitSeconds("key", clock.nowNanos()), 2);
    for (std::uint32_t i = 0; i < kFree + 1; ++i) counts.takeBack("key", clock.nowNanos());
    EXPECT_EQ(counts.size(), 0u);
    counts.takeBack("key", clock.nowNanos());
    EXPECT_EQ(counts.size(), 0u);
}

}  // namespace
}  // namespace auralcrate::auth
