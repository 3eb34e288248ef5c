/*
 * Exercises the reader that turns a JSON body into a playback command request, from accepted
 * shapes and defaults through refusals to size and depth limits. Bodies are built as text, read by
 * `readPlaybackCommandRequest`, and the returned result is checked for success before its fields
 * are looked at. Cases about playback state alone go through `readState`, which wraps a state
 * object in a minimal body. Outcomes fall into three kinds: a refused body, a body read with
 * something cut or left out, and a body read whole. The tests share no state, so their order does
 * not matter.
 */
#include "playback/records_json.h"

#include <gtest/gtest.h>

#include <string>

#include "playback/records.h"

namespace auralcrate::playback {
namespace {

// Pass the JSON of the state object alone, not a whole body. A refused body returns the reader's
// own error, while a body that reads but yields no state, as with null or songs over the budget,
// becomes an error here, so the final dereference has a value.
Result<PlaybackState> readState(const std::string& state) {
    auto read = readPlaybackCommandRequest(R"({"state":)" + state + "}");
    if (!read) return read.error();
    if (!read->state) return invalid("no state");
    return *read->state;
}

// Song objects are kept as their compact text: the whitespace between tokens
// goes, "<", ">" and "&" take the escapes every reply writes, and everything
// else (escapes, number forms, member order and repeats) stays as sent.
TEST(PlaybackJson, SongObjectsAreKeptAsTheirCompactText) {
    // `kept` is the exact expected text, not an equivalent value: 2.50 keeps its trailing zero,
    // and 18446744073709551615 stays although it is too large for a signed 64-bit integer.
    struct Case {
        const char* sent;
        const char* kept;
    } cases[] = {
        {R"({"id":"s1"})", R"({"id":"s1"})"},
        {" {\n\t\"id\" : \"s 1\" ,\r\n \"n\" : [ 1 , 2.50 , -0.0 , 1E+3 , 18446744073709551615 ] } ",
         R"({"id":"s 1","n":[1,2.50,-0.0,1E+3,18446744073709551615]})"},
        {R"({"title":"caf\u00e9 \ud83c\udfb5 \" \\ \/ \n","raw":"café"})",
         R"({"title":"caf\u00e9 \ud83c\udfb5 \" \\ \/ \n","raw":"café"})"},
        {R"({"name":"<A & B>","escaped":"\u003c"})",
         R"({"name":"\u003cA \u0026 B\u003e","escaped":"\u003c"})"},
        {R"({"z":1,"a":{"deep":[{"x":null,"y":true,"w":false}]},"z":2})",
         R"({"z":1,"a":{"deep":[{"x":null,"y":true,"w":false}]},"z":2})"},
        {R"({ })", R"({})"},
    };
    for (const auto& c : cases) {
        // The same song goes in three places, so the current song and both queue entries must come
        // out alike, including an entry that follows another.
        auto state = readState(std::string(R"({"currentSong":)") + c.sent + R"(,"queue":[)" + c.sent + "," +
                               c.sent + "]}");
        ASSERT_TRUE(state.ok()) << c.sent;
        EXPECT_EQ(state->currentSong.text(), c.kept);
        ASSERT_EQ(state->queue.size(), 2u);
        EXPECT_EQ(state->queue.at(0).text(), c.kept);
        EXPECT_EQ(state->queue.at(1).text(), c.kept);
    }
}

// A null entry holds its place in the queue, so the song sent at index 1 is still found at index
// 1. The queue's own text joins its entries with commas and has no surrounding brackets.
TEST(PlaybackJson, NullQueueEntriesStayNullAndNullMembersAreAbsent) {
    auto state = readState(R"({"queue":[null,{"id":"a"},null],"currentSong":null,"volume":null})");
    ASSERT_TRUE(state.ok()) << state.error().message;
    ASSERT_EQ(state->queue.size(), 3u);
    EXPECT_FALSE(state->queue.at(0).present());
    EXPECT_EQ(state->queue.at(1).text(), R"({"id":"a"})");
    EXPECT_FALSE(state->queue.at(2).present());
    EXPECT_EQ(state->queue.text(), R"(null,{"id":"a"},null)");
    EXPECT_FALSE(state->currentSong.present());
    EXPECT_EQ(state->volume, 0);
}

// Inside the state a null volume reads as 0, so it can't be told from a volume sent as 0. The
// request's own volume differs: it is optional, and null leaves it without a value.
TEST(PlaybackJson, MissingMembersTakeZeroValuesAndNullCountsAsAbsent) {
    auto state = readState(R"({"queue":null,"currentSong":null,"volume":null})");
    ASSERT_TRUE(state.ok()) << state.error().message;
    EXPECT_EQ(state->volume, 0);
    EXPECT_EQ(state->queueIndex, 0);
    EXPECT_TRUE(state->queue.empty());
    EXPECT_FALSE(state->currentSong.present());
}

// The position is sent as 10 and read as 10.0, so a whole number is accepted where a fraction is
// allowed. The unknown `extra` member is skipped with all its nesting.
TEST(PlaybackJson, ReadsACommandRequest) {
    auto read = readPlaybackCommandRequest(
        R"({"deviceId":"A","deviceName":"Phone","revision":4,"command":"seek","ackCommandId":3,)"
        R"("position":10,"volume":null,"muted":false,"state":{"queueIndex":2,"isPlaying":true},)"
        R"("extra":{"ignored":[1,{"deep":true}]}})");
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
    EXPECT_FALSE(read->stateOverBudget);
}

TEST(PlaybackJson, NullStateIsAbsent) {
    auto read = readPlaybackCommandRequest(R"({"deviceId":"A","command":"sync","state":null})");
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->state.has_value());
}

// As with any JSON object reader, the last of a repeated member counts.
TEST(PlaybackJson, TheLastOfARepeatedMemberCounts) {
    // An earlier occurrence does not refuse the body even where its value alone would, such as the
    // number 5 as an id or the queue [1]. Later values replace rather than add to earlier ones:
    // the queue ends as only "y", and a final null clears position 3.
    auto read = readPlaybackCommandRequest(
        R"({"deviceId":5,"deviceId":"A","position":3,"position":null,"state":{"queue":[1]},)"
        R"("state":{"volume":0.5,"queue":[{"id":"x"}],"queue":[{"id":"y"}]}})");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->deviceId, "A");
    EXPECT_FALSE(read->position.has_value());
    ASSERT_TRUE(read->state.has_value());
    EXPECT_EQ(read->state->volume, 0.5);
    EXPECT_EQ(read->state->queue.text(), R"({"id":"y"})");
    EXPECT_FALSE(readPlaybackCommandRequest(R"({"deviceId":"A","deviceId":5})").ok());
}

// Carries no state of its own; the parameter is the complete body text.
class PlaybackJsonRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaybackJsonRefuses, WrongTypesAndTexts) {
    EXPECT_FALSE(readPlaybackCommandRequest(GetParam()).ok()) << GetParam();
}

// Integer members go by how the number is written as well as its value: 1e3 is refused although it
// equals 1000. 9223372036854775808 and -9223372036854775809 each lie one step outside the signed
// 64-bit range. The closing group covers a bad escape, a byte that is not UTF-8, trailing text and
// unclosed objects.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PlaybackJsonRefuses,
    ::testing::Values(R"([])", R"("text")", R"({"deviceId":5})", R"({"command":true})", R"({"revision":1.5})",
                      R"({"revision":1e3})", R"({"revision":"3"})", R"({"revision":9223372036854775808})",
                      R"({"ackCommandId":-9223372036854775809})", R"({"position":"10"})", R"({"muted":1})",
                      R"({"volume":[0.5]})", R"({"state":[]})", R"({"state":{"queue":{}}})",
                      R"({"state":{"queue":[1]}})", R"({"state":{"queue":["s"]}})",
                      R"({"state":{"queue":[[]]}})", R"({"state":{"currentSong":"s1"}})",
                      R"({"state":{"currentSong":[]}})", R"({"state":{"queueIndex":0.5}})",
                      R"({"state":{"autoplay":18446744073709551615}})", R"({"state":{"isPlaying":"yes"}})",
                      R"({"state":{"listenSource":3}})", R"({"state":{"currentTime":[]}})",
                      // Not JSON, or not all of it.
                      "", "{", R"({"deviceId":"A"} x)", R"({"deviceId":"A",})", R"({"a":"\x"})",
                      "{\"a\":\"\xff\"}", R"({"state":{"queue":[{"id":"a"]}})"));

// These are the accepted neighbours of the two out-of-range integers refused above. The lowest
// value has no positive counterpart in 64 bits, so reading the digits first and negating
// afterwards would not fit.
TEST(PlaybackJson, LargestIntegersAreRead) {
    auto read =
        readPlaybackCommandRequest(R"({"revision":9223372036854775807,"ackCommandId":-9223372036854775808})");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->revision, INT64_MAX);
    EXPECT_EQ(read->ackCommandId, INT64_MIN);
}

// Nesting is bounded as for every JSON the server reads, inside song objects
// and in members it does not read alike.
TEST(PlaybackJson, NestingIsRefusedPastTheDepthLimit) {
    const auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    // The body, the state, the queue and the song take four levels.
    EXPECT_TRUE(readPlaybackCommandRequest(R"({"state":{"queue":[{"x":)" + nested(60) + "}]}}").ok());
    // The four outer levels plus 60 arrays make 64, which is accepted; 61 arrays make 65. For the
    // unread member below only the body is outside, so 63 arrays reach 64 and 64 arrays pass it.
    EXPECT_FALSE(readPlaybackCommandRequest(R"({"state":{"queue":[{"x":)" + nested(61) + "}]}}").ok());
    EXPECT_TRUE(readPlaybackCommandRequest(R"({"other":)" + nested(63) + "}").ok());
    EXPECT_FALSE(readPlaybackCommandRequest(R"({"other":)" + nested(64) + "}").ok());
}

// Texts past their limits refuse the request; a device name is cut, at the
// start of a character; a command word too long is kept as no known word.
TEST(PlaybackJson, TextsAreBounded) {
    // The tested member comes after a default `deviceId` and `command`, and relies on the last
    // repeat winning when it is one of those two. Filler is added whole, so the text may run past
    // `length` unless the filler's size divides it.
    const auto body = [](const std::string& member, std::size_t length, const std::string& filler = "x") {
        std::string text;
        while (text.size() < length) text += filler;
        return R"({"deviceId":"A","command":"play",)" + member + ":\"" + text + "\"}";
    };
    EXPECT_TRUE(readPlaybackCommandRequest(body(R"("deviceId")", kMaxDeviceIdBytes)).ok());
    EXPECT_FALSE(readPlaybackCommandRequest(body(R"("deviceId")", kMaxDeviceIdBytes + 1)).ok());
    const auto source = [](std::size_t length) {
        return R"({"state":{"listenSource":")" + std::string(length, 's') + "\"}}";
    };
    EXPECT_TRUE(readPlaybackCommandRequest(source(kMaxListenSourceBytes)).ok());
    EXPECT_FALSE(readPlaybackCommandRequest(source(kMaxListenSourceBytes + 1)).ok());

    auto named = readPlaybackCommandRequest(body(R"("deviceName")", 100'000));
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named->deviceName, std::string(kMaxDeviceNameBytes, 'x'));
    // "é" takes two bytes: the cut may not split one.
    auto accented = readPlaybackCommandRequest(body(R"("deviceName")", 1000, "\xc3\xa9"));
    ASSERT_TRUE(accented.ok());
    EXPECT_EQ(accented->deviceName.size(), kMaxDeviceNameBytes);

    // The word is kept one byte longer than the longest allowed, so it can't equal a word within
    // the limit, and the rest of the 10,000 bytes is dropped without refusing the request.
    auto word = readPlaybackCommandRequest(body(R"("command")", 10'000));
    ASSERT_TRUE(word.ok());
    EXPECT_EQ(word->command.size(), kMaxCommandWordBytes + 1);
}

TEST(PlaybackJson, SongObjectsPastTheBudgetAreNotKept) {
    const std::size_t budget = kMaxStateSongBytes;
    // `bytes` is the size of the whole object and must be at least 12, since the subtraction is
    // unsigned and would wrap below that.
    const auto withTitle = [](std::size_t bytes) {
        // {"title":"..."} takes 12 bytes around the title.
        return R"({"title":")" + std::string(bytes - 12, 't') + "\"}";
    };
    auto atBudget = readPlaybackCommandRequest(R"({"state":{"queue":[)" + withTitle(budget) + "]}}");
    ASSERT_TRUE(atBudget.ok());
    EXPECT_FALSE(atBudget->stateOverBudget);
    ASSERT_TRUE(atBudget->state.has_value());
    EXPECT_EQ(songObjectsWrittenSize(*atBudget->state), budget);
    // Whitespace is not kept and not counted; "<" is counted as its escape.
    auto spaced = readPlaybackCommandRequest(R"({"state":{"queue":[)" + withTitle(budget - 14) +
                                             R"(,  { "a" : "<" }  ]}})");
    ASSERT_TRUE(spaced.ok());
    EXPECT_FALSE(spaced->stateOverBudget);
    EXPECT_EQ(songObjectsWrittenSize(*spaced->state), budget);

    // Each state is one byte over: null counts 4 against the 3 left free, {"id":1} counts 8
    // against 7, and the escaped song counts 14 against 13. The current song and the queue
    // therefore share one budget.
    for (const std::string& state : {R"({"queue":[)" + withTitle(budget - 3) + ",null]}",
                                     R"({"currentSong":{"id":1},"queue":[)" + withTitle(budget - 7) + "]}",
                                     R"({"queue":[)" + withTitle(budget - 13) + R"(,{ "a" : "<" }]})"}) {
        // Going over the budget is not a refusal: the whole state is dropped and flagged, while
        // members outside it, such as the device id, are still read.
        auto over = readPlaybackCommandRequest(R"({"deviceId":"A","state":)" + state + "}");
        ASSERT_TRUE(over.ok());
        EXPECT_TRUE(over->stateOverBudget);
        EXPECT_FALSE(over->state.has_value());
        EXPECT_EQ(over->deviceId, "A");
    }
    // A wrong type further on still makes the body unreadable.
    EXPECT_FALSE(readPlaybackCommandRequest(R"({"state":{"queue":[)" + withTitle(budget + 1) +
                                            "]},\"revision\":\"1\"}")
                     .ok());
}

// Ids are compared decoded, though the song text keeps its escapes: "<&>" is stored escaped and
// comes back plain. Escaped member names match too, and only the song's own top level is searched.
// A numeric id gives the same empty text as a missing one.
TEST(PlaybackJson, IdsAreReadAsText) {
    struct Case {
        const char* song;
        const char* id;
    } cases[] = {
        {R"({"id":"s1"})", "s1"},      {R"({"title":"x","id":"s\u0031"})", "s1"},
        {R"({"\u0069d":"s2"})", "s2"}, {R"({"id":"a","id":"b"})", "b"},
        {R"({"id":7})", ""},           {R"({"nested":{"id":"inner"},"other":"id"})", ""},
        {R"({"id":"<&>"})", "<&>"},    {R"({})", ""},
    };
    for (const auto& c : cases) {
        auto state = readState(std::string(R"({"currentSong":)") + c.song + "}");
        ASSERT_TRUE(state.ok()) << c.song;
        EXPECT_EQ(state->currentSong.idText(), c.id) << c.song;
    }
}

}  // namespace
}  // namespace auralcrate::playback
