/*
 * Checks how a playback state is brought into a consistent form and how commands then change it.
 * Normalising settles the index, the current song and the numeric ranges; a command starts from
 * the given state, or from the normalised state it carries. For commands that carry none,
 * applyStatelessCommand has to reach the same result as applyPlaybackCommand. The states built by
 * queuedState have an index but no current song, so tests that need one normalise first or set it
 * themselves.
 */
#include "playback/state_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/records.h"
#include "test_states.h"

namespace auralcrate::playback {
namespace {

using testing::queuedState;
using testing::queueOf;
using testing::request;
using testing::song;
using testing::songFrom;

// With three entries, index 7 is pulled back to 2, and the current song is then read from the
// queue at that index.
TEST(NormalizePlaybackState, IndexBeyondTheQueueTakesTheLastEntry) {
    const PlaybackState out = normalizePlaybackState(queuedState(3, 7));
    EXPECT_EQ(out.queueIndex, 2);
    EXPECT_EQ(out.currentSong, song("s2"));
}

// Any negative index asks for a lookup instead of being clamped: -5 with current song "s1" gives
// 1, neither -1 nor 0.
TEST(NormalizePlaybackState, IndexBelowMinusOneLooksUpTheCurrentSong) {
    PlaybackState state = queuedState(3, -5);
    state.currentSong = song("s1");
    EXPECT_EQ(normalizePlaybackState(state).queueIndex, 1);
}

// Only the id decides the match. The title differs from the queue's own "s1", and the received
// object must survive, since replacing it with the queue entry would lose what the device sent.
TEST(NormalizePlaybackState, CurrentSongIsFoundByIdAndKeptAsReceived) {
    PlaybackState state = queuedState(3, -1);
    state.currentSong = songFrom(R"({"id":"s1","title":"as the device knows it"})");
    const PlaybackState out = normalizePlaybackState(state);
    EXPECT_EQ(out.queueIndex, 1);
    EXPECT_EQ(out.currentSong, state.currentSong);
}

// A failed lookup ends at -1 but does not drop the song, so something outside the queue can still
// be the current song.
TEST(NormalizePlaybackState, CurrentSongNotInTheQueueStaysWithoutIndex) {
    PlaybackState state = queuedState(3, -1);
    state.currentSong = song("b");
    const PlaybackState out = normalizePlaybackState(state);
    EXPECT_EQ(out.queueIndex, -1);
    EXPECT_EQ(out.currentSong, song("b"));
}

TEST(NormalizePlaybackState, FirstMatchWinsAndMissingIdsCountAsEmpty) {
    PlaybackState state;
    // The numeric id 7 is not text and counts as empty, so it cannot match "s1". Of the two equal
    // songs at 1 and 2, the earlier one is taken.
    state.queue = queueOf({songFrom(R"({"id":7})"), song("s1"), song("s1")});
    state.queueIndex = -1;
    state.currentSong = song("s1");
    EXPECT_EQ(normalizePlaybackState(state).queueIndex, 1);
    // A current song without a text id matches the first entry without one, a null entry included.
    state.queue = queueOf({song("s1"), SongObject(), songFrom(R"({"title":"no id"})")});
    state.currentSong = songFrom(R"({"title":"no id"})");
    EXPECT_EQ(normalizePlaybackState(state).queueIndex, 1);
}

// There is no last entry to fall back on, so index 4 becomes -1 here, unlike an index past the end
// of a filled queue.
TEST(NormalizePlaybackState, EmptyQueueMeansNoIndexButKeepsTheCurrentSong) {
    PlaybackState state;
    state.queueIndex = 4;
    state.currentSong = song("x");
    const PlaybackState out = normalizePlaybackState(state);
    EXPECT_EQ(out.queueIndex, -1);
    EXPECT_EQ(out.currentSong, song("x"));
}

// Index 1 is in range and therefore outranks the current song, although "s0" would be found at 0.
// The null entry there replaces it with an absent song.
TEST(NormalizePlaybackState, NullEntryAtTheIndexLeavesNoCurrentSong) {
    PlaybackState state = queuedState(2, 1);
    state.queue = queueOf({song("s0"), SongObject()});
    state.currentSong = song("s0");
    EXPECT_FALSE(normalizePlaybackState(state).currentSong.present());
}

// The first three values go into the state, the last three are expected back in the same order.
struct ClampCase {
    double volume, duration, currentTime;
    double wantVolume, wantDuration, wantCurrentTime;
};

class NormalizeClamps : public ::testing::TestWithParam<ClampCase> {};

TEST_P(NormalizeClamps, VolumeDurationAndPosition) {
    const ClampCase c = GetParam();
    PlaybackState state;
    state.volume = c.volume;
    state.duration = c.duration;
    state.currentTime = c.currentTime;
    const PlaybackState out = normalizePlaybackState(state);
    EXPECT_EQ(out.volume, c.wantVolume);
    EXPECT_EQ(out.duration, c.wantDuration);
    EXPECT_EQ(out.currentTime, c.wantCurrentTime);
}

// Volume is held between 0 and 1, and a negative duration or position becomes 0. The position is
// capped by the duration only when that is above 0: 500 of 200 gives 200, but 500 with duration 0
// stays 500, since the length is not known. The case with duration -4 keeps its position of 5 for
// the same reason, the duration being 0 by then.
INSTANTIATE_TEST_SUITE_P(Values, NormalizeClamps,
                         ::testing::Values(ClampCase{-0.2, 10, 5, 0, 10, 5}, ClampCase{3, 10, 5, 1, 10, 5},
                                           ClampCase{0.4, -4, 5, 0.4, 0, 5},
                                           ClampCase{0.4, 200, 500, 0.4, 200, 200},
                                           ClampCase{0.4, 0, 500, 0.4, 0, 500},
                                           ClampCase{0.4, 10, -1, 0.4, 10, 0}));

TEST(NormalizePlaybackState, LeavesTheUninterpretedMembersAlone) {
    PlaybackState state = queuedState(1, 0);
    state.isPlaying = true;
    state.listenSource = "search";
    state.shuffle = true;
    state.autoplay = 2;
    state.muted = true;
    // Copied before normalising, so the comparison covers the whole state; the current song is the
    // one difference allowed, filled in from index 0.
    PlaybackState want = state;
    want.currentSong = song("s0");
    EXPECT_EQ(normalizePlaybackState(state), want);
}

// Commands on a three-song queue at the given index, playing at 42 s of 240.
struct CommandCase {
    const char* name;
    std::string command;
    std::int64_t index;
    bool playing;
    std::int64_t wantIndex;
    bool wantPlaying;
    double wantTime;
};

class ApplyCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ApplyCommand, MovesThroughTheQueue) {
    const CommandCase c = GetParam();
    // Normalised first so that the current song agrees with the index, as in a stored state; the
    // playing flag and the times are set afterwards.
    PlaybackState state = normalizePlaybackState(queuedState(3, c.index));
    state.isPlaying = c.playing;
    state.duration = 240;
    state.currentTime = 42;
    const PlaybackState out = applyPlaybackCommand(state, request("A", c.command));
    EXPECT_EQ(out.queueIndex, c.wantIndex);
    EXPECT_EQ(out.isPlaying, c.wantPlaying);
    EXPECT_EQ(out.currentTime, c.wantTime);
    if (c.wantIndex >= 0) {
        EXPECT_EQ(out.currentSong, song("s" + std::to_string(c.wantIndex)));
    }
}

// Moving to another entry starts playback at 0 even from a paused state. On the last entry "next"
// stops instead and leaves the position at 42, while from -1 it goes to entry 0. On the first
// entry "previous" rewinds and leaves the playing flag as it was. The name field becomes part of
// the test name, which has to be unique, so it cannot simply be the command word.
INSTANTIATE_TEST_SUITE_P(
    Words, ApplyCommand,
    ::testing::Values(CommandCase{"play", "play", 1, false, 1, true, 42},
                      CommandCase{"pause", "pause", 1, true, 1, false, 42},
                      CommandCase{"next", "next", 0, false, 1, true, 0},
                      CommandCase{"nextOnLastStops", "next", 2, true, 2, false, 42},
                      CommandCase{"nextFromNoEntry", "next", -1, false, 0, true, 0},
                      CommandCase{"previous", "previous", 2, false, 1, true, 0},
                      CommandCase{"previousOnFirstRewinds", "previous", 0, false, 0, false, 0},
                      CommandCase{"previousOnFirstKeepsPlaying", "previous", 0, true, 0, true, 0},
                      CommandCase{"unknownWordChangesNothing", "transfer", 1, true, 1, true, 42}),
    [](const auto& info) { return std::string(info.param.name); });

// Without entries "previous" still rewinds from 30 to 0 and playback goes on, while "next" leaves
// the position at 30.
TEST(ApplyCommand, PreviousOnAnEmptyQueueOnlyRewinds) {
    PlaybackState state;
    state.queueIndex = -1;
    state.isPlaying = true;
    state.currentTime = 30;
    const PlaybackState out = applyPlaybackCommand(state, request("A", "previous"));
    EXPECT_EQ(out.currentTime, 0);
    EXPECT_TRUE(out.isPlaying);
    EXPECT_EQ(applyPlaybackCommand(state, request("A", "next")).currentTime, 30);
}

// The same limits as in normalising apply to command values: a seek to 250 ends at the duration of
// 240, and volume 1.5 becomes 1.
TEST(ApplyCommand, ValuesOfSeekVolumeAndMutedAreClamped) {
    PlaybackState state = normalizePlaybackState(queuedState(1, 0));
    state.duration = 240;
    PlaybackCommandRequest seek = request("A", "seek");
    seek.position = 250;
    EXPECT_EQ(applyPlaybackCommand(state, seek).currentTime, 240);
    PlaybackCommandRequest volume = request("A", "set_volume");
    volume.volume = 1.5;
    EXPECT_EQ(applyPlaybackCommand(state, volume).volume, 1);
    PlaybackCommandRequest muted = request("A", "set_muted");
    muted.muted = true;
    EXPECT_TRUE(applyPlaybackCommand(state, muted).muted);
}

// request() fills in only the device and the word, so the optional values stay empty. The whole
// state is compared, which also rules out a side effect such as a rewind to 0.
TEST(ApplyCommand, WithoutTheirValueSeekVolumeAndMutedChangeNothing) {
    PlaybackState state = normalizePlaybackState(queuedState(2, 0));
    state.currentTime = 12;
    for (const char* word : {"seek", "set_volume", "set_muted"})
        EXPECT_EQ(applyPlaybackCommand(state, request("A", word)), state) << word;
}

TEST(ApplyCommand, AStateSentAlongReplacesTheGivenOne) {
    const PlaybackState stored = normalizePlaybackState(queuedState(3, 0));
    PlaybackCommandRequest seek = request("A", "seek");
    // The seek has no position and so changes nothing itself; what comes back is the sent state
    // after normalising, with two entries instead of the stored three.
    seek.state = queuedState(2, 9);  // normalised to index 1
    const PlaybackState out = applyPlaybackCommand(stored, seek);
    EXPECT_EQ(out.queue.size(), 2u);
    EXPECT_EQ(out.queueIndex, 1);
    EXPECT_EQ(out.currentSong, song("s1"));
    PlaybackCommandRequest next = request("A", "next");
    next.state = queuedState(3, 0);
    EXPECT_EQ(applyPlaybackCommand(stored, next).queueIndex, 1);
}

// Two absent commands are equal, an absent and a present one are not. Each assignment from a
// resets b, so that the checks after it differ in one member only: first the position, then the
// attached state.
TEST(PendingCommandEqual, IgnoresTheIdOnly) {
    PlaybackPendingCommand a;
    a.id = 3;
    a.sourceDeviceId = "B";
    a.command = "seek";
    a.position = 10;
    PlaybackPendingCommand b = a;
    b.id = 9;
    EXPECT_TRUE(pendingCommandEqual(a, b));
    EXPECT_TRUE(pendingCommandEqual(std::nullopt, std::nullopt));
    EXPECT_FALSE(pendingCommandEqual(a, std::nullopt));
    b.position.reset();
    EXPECT_FALSE(pendingCommandEqual(a, b));
    b = a;
    b.state = PlaybackState{};
    EXPECT_FALSE(pendingCommandEqual(a, b));
    a.state = PlaybackState{};
    EXPECT_TRUE(pendingCommandEqual(a, b));
}

// Song objects are kept as the compact text the client sent and compare as
// that text: whitespace between tokens does not count, anything else does.
TEST(PlaybackStateEquality, SongsCompareAsTheirCompactText) {
    PlaybackState a;
    a.queue = queueOf({songFrom(R"({"id":"s","n":{"v":[1,2]}})")});
    a.currentSong = songFrom(R"({"id":"c"})");
    PlaybackState b;
    b.queue = queueOf({songFrom("{ \"id\" : \"s\",\n \"n\": {\"v\": [1, 2]} }")});
    b.currentSong = songFrom(R"({ "id": "c" })");
    EXPECT_EQ(a, b);
    b.queue = queueOf({songFrom(R"({"id":"s","n":{"v":[1,3]}})")});
    EXPECT_NE(a, b);
    // The queues are made equal again, so the current song alone has to cause the difference.
    b.queue = a.queue;
    b.currentSong = songFrom(R"({"id":"d"})");
    EXPECT_NE(a, b);
}

// Looking up by index hands out a song that points into the queue's text, while a song found by id
// keeps its own copy. Equality must look at the text and not at where it is stored, or two states
// with the same content would count as different.
TEST(PlaybackStateEquality, AQueueEntryAndAnEqualSongOfItsOwnAreEqual) {
    PlaybackState viaIndex = normalizePlaybackState(queuedState(3, 1));
    PlaybackState viaId = queuedState(3, -1);
    viaId.queue = viaIndex.queue;
    viaId.currentSong = song("s1");
    viaId = normalizePlaybackState(viaId);
    ASSERT_EQ(viaId.queueIndex, 1);
    EXPECT_TRUE(viaIndex.currentSong.sharesTextWith(viaIndex.queue.block()));
    EXPECT_FALSE(viaId.currentSong.sharesTextWith(viaId.queue.block()));
    EXPECT_EQ(viaIndex, viaId);
}

// A stored state is normalised; the shortcut for commands without a state of
// their own must give what the full rules give.
TEST(ApplyStatelessCommand, GivesWhatTheFullRulesGive) {
    PlaybackState notInQueue = queuedState(3, -1);
    notInQueue.currentSong = song("elsewhere");
    PlaybackState foundById = queuedState(3, -1);
    foundById.currentSong = songFrom(R"({"id":"s2","title":"as the device knows it"})");
    // The stored states cover an index inside the queue, no entry at all, a current song outside
    // the queue, one found by id with a title of its own, and an empty state.
    const std::vector<PlaybackState> stored = {
        normalizePlaybackState(queuedState(3, 1)), normalizePlaybackState(queuedState(3, -1)),
        normalizePlaybackState(notInQueue), normalizePlaybackState(foundById),
        normalizePlaybackState(PlaybackState{})};
    PlaybackCommandRequest seek = request("A", "seek");
    seek.position = 1e9;
    PlaybackCommandRequest volume = request("A", "set_volume");
    volume.volume = -3;
    std::vector<PlaybackCommandRequest> commands = {seek, volume};
    // "set_muted" comes without its value and "transfer" is a word the rules do not act on, so
    // both must leave the state as it is on either path.
    for (const char* word : {"play", "pause", "next", "previous", "set_muted", "transfer"})
        commands.push_back(request("A", word));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        for (const PlaybackCommandRequest& command : commands) {
            const PlaybackState full = applyPlaybackCommand(stored[i], command);
            const PlaybackState shortcut = applyStatelessCommand(stored[i], command);
            EXPECT_EQ(shortcut, full) << "state " << i << ", " << command.command;
            EXPECT_EQ(shortcut.currentSong.text(), full.currentSong.text())
                << "state " << i << ", " << command.command;
        }
    }
}

}  // namespace
}  // namespace auralcrate::playback
