/*
 * Covers the cache as a plain string store, with integers kept as text, and the sweep that clears
 * out old per-user entries. A manual clock sets the age of entries exactly. CacheProbe looks at an
 * entry with its time stamp and without the effects of a normal read.
 */
#include <gtest/gtest.h>

#include "cache/builders.h"
#include "cache/cache.h"
#include "testsupport/cache_probe.h"
#include "testsupport/captured_log.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::cache {
namespace {

using fixtures::bucketOf;
using fixtures::listenOf;

TEST(CachePlainEntries, SetGetRemove) {
    ::testsupport::CapturedLog log;
    testsupport::ManualClock clock;
    Cache cache(clock);
    EXPECT_FALSE(cache.get("k"));
    cache.set("k", "v1");
    cache.set("k", "v2");
    EXPECT_EQ(cache.get("k"), "v2");
    // get returns just the value, so the probe is needed to see that a write is stamped with the
    // injected clock's seconds.
    auto timed = CacheProbe::entry(cache, "k");
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->updatedAt, clock.nowSeconds());
    cache.remove("k");
    EXPECT_FALSE(cache.get("k"));
    cache.remove("k");  // removing a missing entry is harmless
}

TEST(CachePlainEntries, StorageBytesNeverExpiresNorIsSwept) {
    ::testsupport::CapturedLog log;
    testsupport::ManualClock clock;
    Cache cache(clock);
    cache.setInt(std::string(kStorageBytesKey), 123456789012);
    // Five hours is 18000 s, ten times the age at which the sweep removes a user entry. The value
    // itself needs more than 32 bits.
    clock.advanceSeconds(5 * 3600);
    cache.sweep();
    EXPECT_EQ(cache.getInt(std::string(kStorageBytesKey)), 123456789012);
}

TEST(CachePlainEntries, GetIntNeedsABase10Integer) {
    ::testsupport::CapturedLog log;
    Cache cache;
    // The whole text must be a number: a leading space or a fraction gives nothing, while a plus
    // sign is accepted. The last case is one above the largest 64-bit value and must not wrap or
    // be clamped.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"42", 42},
        {"-7", -7},
        {"+8", 8},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"4.5", std::nullopt},
        {" 1", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        cache.set("n", text);
        EXPECT_EQ(cache.getInt("n"), expected) << text;
    }
    EXPECT_EQ(cache.getInt("missing"), std::nullopt);
}

TEST(CacheSweep, RemovesOnlyUserEntriesOlderThan1800Seconds) {
    ::testsupport::CapturedLog log;
    testsupport::ManualClock clock;
    Cache cache(clock);
    ASSERT_TRUE(cache.setRecentHistoryPayload("old", {listenOf("s", 1)}, {}, 0).ok());
    cache.set("plain", "x");
    // Sets the two user entries one second apart, so that they fall on either side of the limit.
    clock.advanceSeconds(1);
    ASSERT_TRUE(cache.setRecommendationCache("edge", {"a"}, {}).ok());
    clock.advanceSeconds(1800);  // "old" is 1801 s old, "edge" 1800 s

    cache.sweep();
    // The probe is used because readers stop accepting user entries after 600 s: a normal read of
    // "edge" would miss and remove it.
    EXPECT_FALSE(CacheProbe::entry(cache, recentHistoryKey("old")));
    EXPECT_TRUE(CacheProbe::entry(cache, recommendationKey("edge")));
    EXPECT_TRUE(cache.get("plain"));
    EXPECT_EQ(cache.getInt("missing"), std::nullopt);
}

}  // namespace
}  // namespace auralcrate::cache
