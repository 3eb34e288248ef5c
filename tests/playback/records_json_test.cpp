#include "playback/records_json.h"

#include <gtest/gtest.h>

#include <string>

#include "playback/records.h"

namespace auralcrate::playback {
namespace {

using nlohmann::json;

TEST(PlaybackJson, NewSessionLeavesOutEverythingEmpty) {
    const PlaybackSession session = defaultPlaybackSession("u1", 1'700'000'123);
    EXPECT_EQ(toJson(session, {}).dump(),
              R"({"userId":"u1","revision":0,"updatedAt":1700000123,"state":{"isPlaying":false,"queue":[],)"
              R"("queueIndex":-1,"shuffle":false,"autoplay":0,"currentTime":0.0,"duration":0.0,"volume":0.7,)"
              R"("muted":false}})");
}

TEST(PlaybackJson, FullSessionWritesEveryMemberInOrder) {
    PlaybackSession session = defaultPlaybackSession("u1", 5);
    session.revision = 3;
    session.activeDeviceId = "A";
    session.sourceDeviceId = "B";
    session.state.currentSong = json{{"id", "x"}};
    session.state.queue = {json{{"id", "x"}}, nullptr};
    session.state.queueIndex = 0;
    session.state.listenSource = "album";
    PlaybackPendingCommand pending;
    pending.id = 3;
    pending.sourceDeviceId = "B";
    pending.command = "seek";
    pending.position = 12.5;
    session.pendingCommand = pending;
    EXPECT_EQ(
        toJson(session, {{"A", "Laptop", 4}}).dump(),
        R"({"userId":"u1","revision":3,"activeDeviceId":"A","sourceDeviceId":"B","updatedAt":5,)"
        R"("state":{"currentSong":{"id":"x"},"isPlaying":false,"queue":[{"id":"x"},null],"queueIndex":0,)"
        R"("listenSource":"album","shuffle":false,"autoplay":0,"currentTime":0.0,"duration":0.0,)"
        R"("volume":0.7,"muted":false},"pendingCommand":{"id":3,"sourceDeviceId":"B","command":"seek",)"
        R"("position":12.5},"devices":[{"id":"A","name":"Laptop","lastSeen":4}]})");
}

TEST(PlaybackJson, EmptyCurrentSongIsLeftOut) {
    PlaybackState state;
    state.currentSong = json::object();
    EXPECT_FALSE(toJson(state).contains("currentSong"));
}

TEST(PlaybackJson, SongObjectsComeBackWithEveryMember) {
    const json song = json::parse(
        R"({"id":"s1","title":"T","artists":[{"id":"a","primary":true}],"lufsIntegrated":-999,)"
        R"("big":18446744073709551615,"ratio":0.25,"nested":{"deep":[1,null,"x"]},"nothing":null})");
    auto state = readPlaybackState(json{{"currentSong", song}, {"queue", {song, nullptr}}});
    ASSERT_TRUE(state.ok()) << state.error().message;
    const auto written = toJson(*state);
    EXPECT_EQ(json(written["currentSong"]), song);
    EXPECT_EQ(json(written["queue"][0]), song);
    EXPECT_TRUE(written["queue"][1].is_null());
}

TEST(PlaybackJson, MissingMembersTakeZeroValuesAndNullCountsAsAbsent) {
    auto state = readPlaybackState(json::parse(R"({"queue":null,"currentSong":null,"volume":null})"));
    ASSERT_TRUE(state.ok()) << state.error().message;
    EXPECT_EQ(state->volume, 0);
    EXPECT_EQ(state->queueIndex, 0);
    EXPECT_TRUE(state->queue.empty());
    EXPECT_TRUE(state->currentSong.is_null());
}

TEST(PlaybackJson, ReadsACommandRequest) {
    auto read = readPlaybackCommandRequest(json::parse(
        R"({"deviceId":"A","deviceName":"Phone","revision":4,"command":"seek","ackCommandId":3,)"
        R"("position":10,"volume":null,"muted":false,"state":{"queueIndex":2,"isPlaying":true},"extra":1})"));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->deviceId, "A");
    EXPECT_EQ(read->deviceName, "Phone");
    EXPECT_EQ(read->revision, 4);
    EXPECT_EQ(read->command, "seek");
    EXPECT_EQ(read->ackCommandId, 3);
    EXPECT_EQ(read->position, 10.0);
    EXPECT_FALSE(read->volume.has_value());
    EXPECT_EQ(read->muted, false);
    ASSERT_TRUE(read->state.has_value());
    EXPECT_EQ(read->state->queueIndex, 2);
    EXPECT_TRUE(read->state->isPlaying);
}

TEST(PlaybackJson, NullStateIsAbsent) {
    auto read = readPlaybackCommandRequest(json::parse(R"({"deviceId":"A","command":"sync","state":null})"));
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->state.has_value());
}

class PlaybackJsonRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaybackJsonRefuses, WrongTypes) {
    const json body = json::parse(GetParam());
    EXPECT_FALSE(readPlaybackCommandRequest(body).ok()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, PlaybackJsonRefuses,
    ::testing::Values(R"([])", R"("text")", R"({"deviceId":5})", R"({"command":true})", R"({"revision":1.5})",
                      R"({"revision":1e3})", R"({"revision":"3"})", R"({"revision":9223372036854775808})",
                      R"({"ackCommandId":-9223372036854775809})", R"({"position":"10"})", R"({"muted":1})",
                      R"({"volume":[0.5]})", R"({"state":[]})", R"({"state":{"queue":{}}})",
                      R"({"state":{"queue":[1]}})", R"({"state":{"queue":["s"]}})",
                      R"({"state":{"currentSong":"s1"}})", R"({"state":{"queueIndex":0.5}})",
                      R"({"state":{"autoplay":18446744073709551615}})", R"({"state":{"isPlaying":"yes"}})",
                      R"({"state":{"listenSource":3}})", R"({"state":{"currentTime":[]}})"));

TEST(PlaybackJson, LargestIntegersAreRead) {
    auto read = readPlaybackCommandRequest(
        json::parse(R"({"revision":9223372036854775807,"ackCommandId":-9223372036854775808})"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->revision, INT64_MAX);
    EXPECT_EQ(read->ackCommandId, INT64_MIN);
}

}  // namespace
}  // namespace auralcrate::playback
