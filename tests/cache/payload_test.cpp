/*
 * Checks how history and recommendation payloads are built, cut to their limits and parsed back. A
 * builder first cuts the lists to their maximum counts, then drops entries from the end until the
 * JSON fits its byte limit, and returns both the text and the payload that the text encodes. The
 * tests compare these two, and rebuild with one entry more to show that nothing was dropped
 * needlessly. Parsing is strict about types but lenient about missing and unknown keys.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cache/builders.h"
#include "cache/payloads.h"

namespace auralcrate::cache {
namespace {

using fixtures::bucketOf;
using fixtures::listenOf;

using nlohmann::json;

// Listens ordered newest first, with playedAt counting down from 1000. Ids are padded with 'x' up
// to songIdBytes and never shortened, so a test can choose how much room an item takes.
std::vector<RecentListen> listens(std::size_t n, std::size_t songIdBytes = 10) {
    std::vector<RecentListen> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string id = "song-" + std::to_string(i);
        id.resize(std::max(id.size(), songIdBytes), 'x');
        // The subtraction is unsigned and wraps once i passes 1000; the cast brings it back as a
        // negative time, so the order still holds for 1200 items.
        out.push_back(listenOf(id, static_cast<std::int64_t>(1000 - i)));
    }
    return out;
}

// Adjoining buckets of 604800 seconds, seven days each. Every top song carries a 200-byte name, so
// topItems sets the encoded size: 50 of them make about 11 KB.
std::vector<HistoryAggregateBucket> buckets(std::size_t n, std::size_t topItems = 1) {
    std::vector<HistoryAggregateBucket> out;
    for (std::size_t i = 0; i < n; ++i) {
        HistoryAggregateBucket b = bucketOf(static_cast<std::int64_t>(i * 604800),
                                            static_cast<std::int64_t>((i + 1) * 604800), 3, 9000);
        for (std::size_t k = 0; k < topItems; ++k) {
            b.topSongs.push_back({"song-" + std::to_string(k), std::string(200, 'n'), 2});
        }
        out.push_back(std::move(b));
    }
    return out;
}

// Zero numbers and empty strings lose their key, while skipped is written even when false. Empty
// lists differ by place: items and the top lists become null, but an empty aggregates list is left
// out altogether.
TEST(RecentHistoryPayloadJson, OptionalKeysLeftOutAndListsNull) {
    RecentListen minimal = listenOf("s1", 5);
    auto built = buildRecentHistoryPayload({minimal}, {}, 0);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->json, R"({"items":[{"songId":"s1","playedAt":5,"skipped":false}]})");

    RecentListen full{"s2", 6, 1000, 2000, true, 300, "ctx", "home", "focus"};
    HistoryAggregateBucket bucket{10, 20, 3, 4, {{"a", "A", 1}}, {}, {}};
    built = buildRecentHistoryPayload({full}, {bucket}, 77);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->json,
              R"({"items":[{"songId":"s2","playedAt":6,"listenMs":1000,"durationMs":2000,"skipped":true,)"
              R"("skipMs":300,"contextSongId":"ctx","source":"home","listeningMode":"focus"}],)"
              R"("aggregates":[{"bucketStart":10,"bucketEnd":20,"playCount":3,"listenMs":4,)"
              R"("topSongs":[{"id":"a","name":"A","count":1}],"topArtists":null,"topGenres":null}],)"
              R"("aggregatesUpdatedAt":77})");
    EXPECT_EQ(parseRecentHistoryPayload(built->json), built->payload);

    built = buildRecentHistoryPayload({}, {}, 0);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->json, R"({"items":null})");
}

TEST(RecentHistoryPayloadJson, InvalidUtf8IsReplacedNotFatal) {
    // The byte 0xff can't occur in UTF-8, and the JSON library's default strict dump throws on it.
    // One bad id must not keep a whole history from being stored.
    auto built = buildRecentHistoryPayload({listenOf("bad\xff", 1)}, {}, 0);
    ASSERT_TRUE(built.ok());
    EXPECT_TRUE(json::accept(built->json));
}

TEST(RecentHistoryPayloadLimits, CountsAreCutBeforeAnySizeCheck) {
    auto built = buildRecentHistoryPayload(listens(1200), buckets(30), 1);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->payload.items.size(), kRecentMaxItems);
    EXPECT_EQ(built->payload.aggregates.size(), kRecentMaxBuckets);
    // Buckets 0 to 25 stay, so the cut takes the end of the list and the order is untouched.
    EXPECT_EQ(built->payload.aggregates.back().bucketStart, 25 * 604800);
    // Only the first 8 characters are compared because the id is padded to 10: "song-999xx".
    EXPECT_EQ(built->payload.items.back().songId.substr(0, 8), "song-999");
}

TEST(RecentHistoryPayloadLimits, BucketsGoBeforeItems) {
    // 26 buckets of about 11 KB each and 1000 items of about 100 bytes.
    auto built = buildRecentHistoryPayload(listens(1000, 60), buckets(26, 50), 1);
    ASSERT_TRUE(built.ok());
    EXPECT_LE(built->json.size(), kRecentMaxBytes);
    EXPECT_EQ(built->payload.items.size(), 1000u);
    EXPECT_LT(built->payload.aggregates.size(), 26u);
    EXPECT_GT(built->payload.aggregates.size(), 0u);
    // One more bucket would not have fitted.
    auto bigger =
        buildRecentHistoryPayload(built->payload.items, buckets(built->payload.aggregates.size() + 1, 50), 1);
    ASSERT_TRUE(bigger.ok());
    EXPECT_EQ(bigger->payload.aggregates.size(), built->payload.aggregates.size());
    // The text must be encoded again after buckets are dropped, or it would disagree with the
    // payload returned beside it.
    EXPECT_EQ(json::parse(built->json)["aggregates"].size(), built->payload.aggregates.size());
}

TEST(RecentHistoryPayloadLimits, ItemsAreDroppedFromTheEndUntilItFits) {
    // An item takes a little over 1000 bytes here, so about 250 fit in 262144 bytes. All buckets
    // have to go before the first item does, even though three small ones would take little room.
    auto built = buildRecentHistoryPayload(listens(1000, 1000), buckets(3), 1);
    ASSERT_TRUE(built.ok());
    EXPECT_TRUE(built->payload.aggregates.empty());
    EXPECT_EQ(json::parse(built->json).contains("aggregates"), false);
    EXPECT_LE(built->json.size(), kRecentMaxBytes);
    const std::size_t kept = built->payload.items.size();
    EXPECT_GT(kept, 200u);
    EXPECT_LT(kept, 300u);
    // The front item is the newest, so the oldest listens are the ones given up.
    EXPECT_EQ(built->payload.items.front().playedAt, 1000);
    // The text is exactly what the kept parts encode to, and one more item is too much.
    EXPECT_EQ(parseRecentHistoryPayload(built->json)->items.size(), kept);
    // Had the cut stopped one item early, this build would keep kept + 1 items.
    auto oneMore = buildRecentHistoryPayload(listens(kept + 1, 1000), {}, 1);
    EXPECT_EQ(oneMore->payload.items.size(), kept);
}

TEST(RecentHistoryPayloadLimits, OneOversizedItemIsStoredAnyway) {
    // A 300000-byte id breaks the limit by itself. Dropping stops at one item, so the byte limit
    // is not a hard bound on the stored text; the buckets are still dropped.
    auto built = buildRecentHistoryPayload(listens(2, 300000), buckets(1), 0);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->payload.items.size(), 1u);
    EXPECT_TRUE(built->payload.aggregates.empty());
    EXPECT_GT(built->json.size(), kRecentMaxBytes);
}

TEST(RecommendationPayload, JsonFormAndLimits) {
    RecommendationPrefs prefs{0.5, 0.25, 1, true, "default", 9};
    auto built = buildRecommendationPayload({"a", "b"}, prefs, 1234);
    ASSERT_TRUE(built.ok());
    // recency is given as 1 but held as a double, hence the 1.0 in the text.
    EXPECT_EQ(built->json,
              R"({"songIds":["a","b"],"generatedAt":1234,"prefs":{"familiarity":0.5,"exploration":0.25,)"
              R"("recency":1.0,"enabled":true,"listeningMode":"default","recResetAt":9}})");
    EXPECT_EQ(parseRecommendationCache(built->json), built->payload);

    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) many.push_back("id-" + std::to_string(i));
    built = buildRecommendationPayload(many, prefs, 1);
    EXPECT_EQ(built->payload.songIds.size(), kRecommendationMaxItems);
    // The count limit keeps the first 120 ids, 0 to 119.
    EXPECT_EQ(built->payload.songIds.back(), "id-119");

    std::vector<std::string> huge(120, std::string(1000, 'z'));
    built = buildRecommendationPayload(huge, prefs, 1);
    EXPECT_LE(built->json.size(), kRecommendationMaxBytes);
    // 98 ids take about 98 * 1003 = 98294 of the 98304 bytes, which leaves too little for the
    // other keys; 97 take about 97291.
    EXPECT_EQ(built->payload.songIds.size(), 97u);  // 97 * 1003 + overhead fits, 98 does not

    built = buildRecommendationPayload({}, prefs, 1);
    EXPECT_TRUE(built->json.starts_with(R"({"songIds":null,)"));
    // JSON has no NaN, and the library would write it as null without complaint, so the builder
    // has to report the failure itself.
    EXPECT_FALSE(
        buildRecommendationPayload({"a"}, RecommendationPrefs{std::nan(""), 0, 0, false, "", 0}, 1).ok());
}

TEST(PayloadParsing, WrongShapesAreUnreadable) {
    // One wrong type at any depth rejects the whole text, down to a count inside a top song. A
    // time of 1.5 is refused too, since the field holds an integer.
    const std::vector<std::string> bad = {"not json",
                                          "[]",
                                          R"({"items":{}})",
                                          R"({"items":[{"songId":5}]})",
                                          R"({"items":[{"playedAt":1.5}]})",
                                          R"({"items":[1]})",
                                          R"({"aggregates":[{"topSongs":[{"count":"x"}]}]})",
                                          R"({"items":[{"skipped":"no"}]})"};
    for (const auto& text : bad) EXPECT_FALSE(parseRecentHistoryPayload(text)) << text;
    EXPECT_TRUE(parseRecentHistoryPayload(R"({"items":null,"extra":1})"));

    const std::vector<std::string> badRec = {"{", R"({"songIds":[1]})", R"({"generatedAt":"x"})",
                                             R"({"prefs":{"enabled":1}})", R"({"prefs":[]})"};
    for (const auto& text : badRec) EXPECT_FALSE(parseRecommendationCache(text)) << text;
    // Prefs that are absent keep their defaults, and an integer is accepted where a double is
    // held.
    auto ok = parseRecommendationCache(R"({"songIds":null,"prefs":{"familiarity":1}})");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->songIds.empty());
    EXPECT_EQ(ok->prefs.familiarity, 1.0);
}

}  // namespace
}  // namespace auralcrate::cache
