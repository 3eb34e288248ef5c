/*
 * Pins the exact JSON text written for a playback session and its devices, which clients read from
 * replies and stream frames. The text comes in two parts: the one built from the session stops
 * before the object's closing brace, and the one built from the devices ends it, so neither is
 * valid JSON alone. The helper below joins them, and the tests compare whole strings, so a change
 * in member order fails as surely as a wrong value. The last test takes its expected escapes from
 * http::dumpJson instead of spelling them out.
 */
#include "api/playback/session_text.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "http/response.h"
#include "playback/test_states.h"

namespace auralcrate::api {
namespace {

using namespace auralcrate::playback;
using playback::testing::songFrom;

// The whole text, as a reply or a frame joins its two parts.
std::string playbackSessionText(const PlaybackSession& session, const std::vector<PlaybackDevice>& devices,
                                std::string_view prefix = {}, std::string_view suffix = {}) {
    return playbackSessionPart(session, prefix) + playbackDevicesPart(devices, suffix);
}

TEST(PlaybackSessionText, NewSessionLeavesOutEverythingEmpty) {
    const PlaybackSession session = defaultPlaybackSession("u1", 1'700'000'123);
    // The queue is written even when empty and queueIndex even at -1, but absent device ids, song,
    // listenSource, pending command and device list leave no key behind.
    EXPECT_EQ(playbackSessionText(session, {}),
              R"({"userId":"u1","revision":0,"updatedAt":1700000123,"state":{"isPlaying":false,"queue":[],)"
              R"("queueIndex":-1,"shuffle":false,"autoplay":0,"currentTime":0.0,"duration":0.0,"volume":0.7,)"
              R"("muted":false}})");
}

TEST(PlaybackSessionText, FullSessionWritesEveryMemberInOrder) {
    PlaybackSession session = defaultPlaybackSession("u1", 5);
    session.revision = 3;
    session.activeDeviceId = "A";
    session.sourceDeviceId = "B";
    session.state.currentSong = songFrom(R"({"id":"x"})");
    SongQueue::Builder queue;
    queue.add(songFrom(R"({"id":"x"})"));
    // A null entry is written as null, not skipped, so the entries after it keep the positions
    // that queueIndex counts by.
    queue.addNull();
    session.state.queue = queue.build();
    session.state.queueIndex = 0;
    session.state.listenSource = "album";
    PlaybackPendingCommand pending;
    pending.id = 3;
    pending.sourceDeviceId = "B";
    pending.command = "seek";
    pending.position = 12.5;
    // A bare PlaybackState starts at queueIndex 0, unlike the -1 of a default session. Its volume
    // of 1 is written as 1.0, apart from the command's own volume of 0.25.
    pending.state = PlaybackState{};
    pending.state->volume = 1;
    pending.volume = 0.25;
    pending.muted = true;
    session.pendingCommand = pending;
    EXPECT_EQ(
        playbackSessionText(session, {{"A", "Laptop <1>", 4}, {"B", "", 2}}, "data: ", "\n\n"),
        R"(data: {"userId":"u1","revision":3,"activeDeviceId":"A","sourceDeviceId":"B","updatedAt":5,)"
        R"("state":{"currentSong":{"id":"x"},"isPlaying":false,"queue":[{"id":"x"},null],"queueIndex":0,)"
        R"("listenSource":"album","shuffle":false,"autoplay":0,"currentTime":0.0,"duration":0.0,)"
        R"("volume":0.7,"muted":false},"pendingCommand":{"id":3,"sourceDeviceId":"B","command":"seek",)"
        R"("state":{"isPlaying":false,"queue":[],"queueIndex":0,"shuffle":false,"autoplay":0,)"
        R"("currentTime":0.0,"duration":0.0,"volume":1.0,"muted":false},"position":12.5,"volume":0.25,)"
        R"("muted":true},"devices":[{"id":"A","name":"Laptop \u003c1\u003e","lastSeen":4},)"
        R"({"id":"B","name":"","lastSeen":2}]})"
        "\n\n");
}

TEST(PlaybackSessionText, EmptyCurrentSongIsLeftOut) {
    PlaybackSession session = defaultPlaybackSession("u1", 5);
    session.state.currentSong = songFrom("{ }");
    EXPECT_EQ(playbackSessionText(session, {}).find("currentSong"), std::string::npos);
}

// The texts of the session are written as every JSON reply writes its texts.
TEST(PlaybackSessionText, TextsAreEncodedAsTheRepliesEncodeThem) {
    for (const std::string text : {"plain", "quote \" backslash \\ slash /", "line\nfeed\ttab\x01", "<&>",
                                   "caf\xc3\xa9", "broken \xff byte"}) {
        PlaybackSession session = defaultPlaybackSession(text, 5);
        const std::string written = playbackSessionText(session, {{text, text, 1}});
        nlohmann::json tree = {{"userId", text}};
        std::string expected = http::dumpJson(tree);
        expected.pop_back();  // the closing brace
        EXPECT_TRUE(written.starts_with(expected + ",")) << written;
        const std::string device = http::dumpJson(nlohmann::json{{"id", text}});
        // Both braces are cut off to search for the bare member: {"id":"plain"} has 14 characters,
        // and substr(1, 12) leaves "id":"plain".
        EXPECT_NE(written.find(device.substr(1, device.size() - 2)), std::string::npos) << written;
    }
}

}  // namespace
}  // namespace auralcrate::api
