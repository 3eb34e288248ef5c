// What a listen report and the song's stored length make of a listen.
#include <gtest/gtest.h>

#include <limits>

#include "listening/record_listen.h"

namespace auralcrate::listening {
namespace {

using std::nullopt;

// The largest millisecond value a report can carry, used to show that the limits hold without
// overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// An empty optional stands for a key the client did not send. Fields not set here keep their
// defaults.
RecordListenRequest report(std::optional<std::int64_t> durationMs, std::optional<std::int64_t> listenMs,
                           std::optional<bool> skipped, std::optional<std::int64_t> skipMs) {
    RecordListenRequest request;
    request.songId = "s";
    request.durationMs = durationMs;
    request.listenMs = listenMs;
    request.skipped = skipped;
    request.skipMs = skipMs;
    return request;
}

TEST(DeriveListenTest, DurationListenedTimeSkipAndSkipPosition) {
    // The song's length is in seconds and everything else in milliseconds. The expected values are
    // the duration, the listened time, the skip flag and the skip position, in that order. For a
    // 240-second song, 29999 ms is a skip and 30000 ms is not; for a 40-second song 19999 ms is a
    // skip and 25000 ms is not, so a short song has a lower limit. An explicit flag from the
    // client overrides this.
    struct Case {
        const char* name;
        RecordListenRequest request;
        std::int64_t songSeconds;
        DerivedListen expected;
    } cases[] = {
        {"3 s of a 4-minute song is a skip",
         report(nullopt, 3000, nullopt, nullopt),
         240,
         {240000, 3000, true, 3000}},
        {"skipped:false is taken as given",
         report(nullopt, 3000, false, nullopt),
         240,
         {240000, 3000, false, 0}},
        {"29.9 s of a 4-minute song",
         report(nullopt, 29999, nullopt, nullopt),
         240,
         {240000, 29999, true, 29999}},
        {"30 s of a 4-minute song is no skip",
         report(nullopt, 30000, nullopt, nullopt),
         240,
         {240000, 30000, false, 0}},
        {"19.9 s of a 40-s song is a skip",
         report(nullopt, 19999, nullopt, nullopt),
         40,
         {40000, 19999, true, 19999}},
        {"25 s of a 40-s song is no skip",
         report(nullopt, 25000, nullopt, nullopt),
         40,
         {40000, 25000, false, 0}},
        {"no duration anywhere: never a skip",
         report(nullopt, 1000, nullopt, nullopt),
         0,
         {0, 1000, false, 0}},
        {"no duration, skipped sent", report(nullopt, 1000, true, nullopt), 0, {0, 1000, true, 1000}},
        {"no listened time: never a skip",
         report(nullopt, nullopt, nullopt, nullopt),
         240,
         {240000, 0, false, 0}},
        {"skipMs stands in for listenMs",
         report(nullopt, nullopt, nullopt, 12000),
         240,
         {240000, 12000, true, 12000}},
        {"listened beyond the duration",
         report(nullopt, 500000, nullopt, nullopt),
         240,
         {240000, 240000, false, 0}},
        {"client duration wins", report(100000, 80000, nullopt, nullopt), 240, {100000, 80000, false, 0}},
        {"zero and negatives count as absent", report(0, -5, nullopt, -1), 240, {240000, 0, false, 0}},
        {"skipMs kept even without a skip",
         report(nullopt, 200000, false, 5000),
         240,
         {240000, 200000, false, 5000}},
        {"client length beyond the song's is the song's",
         report(500000, 400000, nullopt, nullopt),
         240,
         {240000, 240000, false, 0}},
        {"client length within the second the stored length cut off",
         report(240999, 240999, nullopt, nullopt),
         240,
         {240999, 240999, false, 0}},
        {"hostile lengths end at the song's length",
         report(kMax, kMax, nullopt, kMax),
         240,
         {240000, 240000, false, 240000}},
        {"skip position beyond the song",
         report(nullopt, 1000, nullopt, 999999),
         240,
         {240000, 1000, true, 240000}},
        {"unknown song length keeps the client's",
         report(kMax, kMax, nullopt, nullopt),
         0,
         {kMax, kMax, false, 0}},
        {"huge stored duration saturates",
         report(nullopt, 1000, nullopt, nullopt),
         std::numeric_limits<std::int64_t>::max() / 10,
         {std::numeric_limits<std::int64_t>::max(), 1000, true, 1000}},
    };
    // A client duration may exceed the stored length by less than a second, since the stored one
    // is in whole seconds: 240999 is kept for 240 s, but 500000 becomes 240000. Listened time and
    // skip position are then cut to the duration. With no skip position sent, a skip takes the
    // listened time and a full listen takes 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A stored length of kMax / 10 seconds would overflow when multiplied by 1000, so the
        // expected duration is kMax.
        const DerivedListen got = deriveListen(c.request, c.songSeconds);
        EXPECT_EQ(got.durationMs, c.expected.durationMs);
        EXPECT_EQ(got.listenedMs, c.expected.listenedMs);
        EXPECT_EQ(got.skipped, c.expected.skipped);
        EXPECT_EQ(got.skipMs, c.expected.skipMs);
    }
}

// One wrong type rejects the whole report. Numbers must be integers that fit 64 signed bits: 1e3
// is parsed as floating point and 18446744073709551615 is too large, so both fail.
TEST(ListenRequestTest, WrongTypesAreMalformed) {
    for (const char* body : {
             R"([])",
             R"("text")",
             R"({"songId": 5})",
             R"({"songId": "s", "durationMs": "100"})",
             R"({"songId": "s", "listenMs": 1.5})",
             R"({"songId": "s", "skipMs": 1e3})",
             R"({"songId": "s", "listenMs": 18446744073709551615})",
             R"({"songId": "s", "skipped": "yes"})",
             R"({"songId": "s", "skipped": 1})",
             R"({"songId": "s", "source": 3})",
             R"({"songId": "s", "skipRanges": {"startMs": 1}})",
             R"({"songId": "s", "skipRanges": [1]})",
             R"({"songId": "s", "skipRanges": [{"startMs": "1"}]})",
         }) {
        SCOPED_TRACE(body);
        // The bodies are all valid JSON, so parse() succeeds and the refusal comes from the type
        // checks.
        EXPECT_FALSE(parseRecordListenRequest(nlohmann::json::parse(body)).has_value());
    }
}

TEST(ListenRequestTest, NullCountsAsAbsentAndUnknownKeysAreIgnored) {
    auto request = parseRecordListenRequest(nlohmann::json::parse(
        R"({"songId": "s", "durationMs": null, "listenMs": -3, "skipped": null, "skipMs": 9223372036854775807,
            "source": null, "extra": {"x": 1}, "skipRanges": [{"startMs": 1, "endMs": 2}, null, {}]})"));
    ASSERT_TRUE(request.has_value());
    EXPECT_FALSE(request->durationMs.has_value());
    // The parser keeps a negative number as sent; deriveListen is what later treats it as absent.
    EXPECT_EQ(request->listenMs, -3);
    EXPECT_FALSE(request->skipped.has_value());
    EXPECT_EQ(request->skipMs, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(request->source, "");
    // A null or empty range is not dropped but becomes {0, 0}, so the list keeps its length of
    // three.
    EXPECT_EQ(request->skipRanges, (std::vector<SkipRange>{{1, 2}, {0, 0}, {0, 0}}));
    // The text has startMs first. A plain nlohmann::json object sorts its keys and would put endMs
    // before it, so the order is part of what is checked.
    EXPECT_EQ(skipRangesText({{1, 2}}), R"([{"startMs":1,"endMs":2}])");
}

}  // namespace
}  // namespace auralcrate::listening
