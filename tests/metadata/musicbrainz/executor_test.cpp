// Reading MusicBrainz answers: retries, limits and answers that are not what they should be.
#include <gtest/gtest.h>

#include "mb_test_helpers.h"
#include "metadata/musicbrainz/executor.h"

namespace auralcrate::metadata::musicbrainz {
namespace {

using testsupport::FakeResponse;
using namespace std::chrono_literals;
using Sleeps = std::vector<std::chrono::nanoseconds>;

const auto kUnlimited = net::TimeBudget::unlimited();
// A valid answer without a hit, for tests that need a success but no recording.
const std::string kEmpty = R"({"recordings":[]})";
// A recording with nothing but an id: the smallest hit, 31 bytes long.
const std::string kOneHit = R"({"recordings":[{"id":"rec-1"}]})";

// A null retryAfter leaves the header out altogether, which is a different case from a header with
// a useless value.
FakeResponse tooMany(const char* retryAfter, std::string body = "slow down") {
    auto response = FakeResponse::text(429, std::move(body));
    if (retryAfter) response.headers.emplace_back("Retry-After", retryAfter);
    return response;
}

// One server script and what the client should make of it. The number of requests shows whether it
// tried again, and the sleeps show whether it waited for Retry-After in between.
struct RetryCase {
    const char* name;
    std::vector<FakeResponse> answers;
    std::size_t requests;     // how many reached the server
    std::string error;        // "" when the search succeeds
    Sleeps retryAfterSleeps;  // Retry-After waits taken
};

void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

class Retries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retries, FollowTheAttemptRules) {
    const RetryCase& c = GetParam();
    MbFixture f;
    // The answers are served in order. HtmlErrorPages lists one answer but expects three requests,
    // so the last answer has to repeat.
    f.server.script(kRecordingPath, c.answers);
    auto hit = f.client().searchRecording(kUnlimited, "Song", "", "");
    EXPECT_EQ(f.server.requests().size(), c.requests);
    if (c.error.empty()) {
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        ASSERT_TRUE(hit->has_value());
        EXPECT_EQ((*hit)->id, "rec-1");
    } else {
        ASSERT_FALSE(hit.ok());
        EXPECT_EQ(hit.error().message, c.error);
    }
    // Pacing waits (2 s each after the first attempt) are recorded too; keep the Retry-After ones.
    Sleeps retryAfter;
    // Pacing waits are recognized by their length alone, so a Retry-After of exactly two seconds
    // would be dropped here too. The cases use 1 s and 7 s.
    for (auto s : f.pacing.sleeps()) {
        if (s != std::chrono::nanoseconds(kRequestInterval)) retryAfter.push_back(s);
    }
    EXPECT_EQ(retryAfter, c.retryAfterSleeps);
}

// The limit is three attempts. Statuses 502, 503 and 429 use them, while 400 and 404 fail on the
// first. The error quotes the body of the last answer, so the case with "first", "second" and
// "third" must end in "third". After a third 429 there is nothing left to wait for, which is why
// three answers asking for 1 s give two sleeps.
INSTANTIATE_TEST_SUITE_P(
    Executor, Retries,
    ::testing::Values(
        RetryCase{"ServiceUnavailableThenOk",
                  {FakeResponse::text(503, "busy"), FakeResponse::json(200, kOneHit)},
                  2,
                  "",
                  {}},
        RetryCase{"ThreeServiceUnavailable",
                  {FakeResponse::text(503, "first"), FakeResponse::text(503, "second"),
                   FakeResponse::text(503, "third")},
                  3,
                  "musicbrainz http 503: third",
                  {}},
        RetryCase{"HtmlErrorPages",
                  {FakeResponse::text(502, "<html><body>Bad Gateway</body></html>", "text/html")},
                  3,
                  "musicbrainz http 502: <html><body>Bad Gateway</body></html>",
                  {}},
        RetryCase{"NotFoundAtOnce",
                  {FakeResponse::json(404, R"({"error":"Not Found"})")},
                  1,
                  R"(musicbrainz http 404: {"error":"Not Found"})",
                  {}},
        RetryCase{"BadRequestAtOnce",
                  {FakeResponse::text(400, "bad query")},
                  1,
                  "musicbrainz http 400: bad query",
                  {}},
        RetryCase{"TooManyWaitsRetryAfter", {tooMany("7"), FakeResponse::json(200, kOneHit)}, 2, "", {7s}},
        RetryCase{"TooManyWithoutUsableHeaderRetriesAtOnce",
                  {tooMany(nullptr), tooMany("soon"), FakeResponse::json(200, kOneHit)},
                  3,
                  "",
                  {}},
        RetryCase{"TooManyThreeTimesNoSleepAfterTheLast",
                  {tooMany("1", "a"), tooMany("1", "b"), tooMany("1", "c")},
                  3,
                  "musicbrainz http 429: c",
                  {1s, 1s}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Executor, PacesEveryAttempt) {
    MbFixture f;
    f.server.script(kRecordingPath, {FakeResponse::text(500, "x"), FakeResponse::text(500, "y"),
                                     FakeResponse::json(200, kOneHit)});
    ASSERT_TRUE(f.client().searchRecording(kUnlimited, "Song", "", "").ok());
    // Three attempts give two waits of two seconds: a retry takes a slot like a new request, and
    // the first attempt finds one free.
    EXPECT_EQ(f.pacing.sleeps(), (Sleeps{2s, 2s}));
}

TEST(Executor, AnOversizedAnswerFailsWithoutRetry) {
    MbFixture f;
    // The body is 500 bytes too long, but the error names 2097153, one more than two mebibytes:
    // reading stops as soon as the limit is passed. A large answer would be as large the next
    // time, so there is one request.
    f.server.answer(kRecordingPath, FakeResponse::json(200, std::string(Executor::kMaxBodyBytes + 500, ' ')));
    auto hit = f.client().searchRecording(kUnlimited, "Song", "", "");
    ASSERT_FALSE(hit.ok());
    EXPECT_EQ(hit.error().message, "musicbrainz response too large (2097153 bytes)");
    EXPECT_EQ(f.server.requests().size(), 1u);
}

TEST(Executor, AnAnswerOfExactlyTheLimitIsRead) {
    MbFixture f;
    std::string body = kOneHit;
    // Puts a pad member before the closing brace. The characters ,"pad":" are eight and the
    // closing quote is the ninth, hence the 9. For the 31 bytes of kOneHit that makes 31 + 9 +
    // (limit - 31 - 9), the limit exactly. The added member is unknown to the reader and has to be
    // ignored.
    body.insert(body.size() - 1,
                ",\"pad\":\"" + std::string(Executor::kMaxBodyBytes - body.size() - 9, 'x') + "\"");
    ASSERT_EQ(body.size(), Executor::kMaxBodyBytes);
    f.server.answer(kRecordingPath, FakeResponse::json(200, body));
    auto hit = f.client().searchRecording(kUnlimited, "Song", "", "");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    EXPECT_EQ((*hit)->id, "rec-1");
}

// A body sent with status 200, and the complete error text it should lead to.
struct BadAnswer {
    const char* name;
    std::string body;
    std::string error;
};

void PrintTo(const BadAnswer& c, std::ostream* os) {
    *os << c.name;
}

class BadAnswers : public ::testing::TestWithParam<BadAnswer> {};

// The request itself succeeded, so a body that cannot be decoded is final; asking again would
// spend a slot on the same answer.
TEST_P(BadAnswers, AreDecodeErrorsWithoutRetry) {
    MbFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, GetParam().body));
    auto hit = f.client().searchRecording(kUnlimited, "Song", "", "");
    ASSERT_FALSE(hit.ok());
    EXPECT_EQ(hit.error().message, GetParam().error);
    EXPECT_EQ(f.server.requests().size(), 1u);
}

// Broken JSON gets one general message. Valid JSON of the wrong shape is reported with the path to
// the member, such as recordings[0].score, where the index counts from zero; "answer" stands for
// the top level.
INSTANTIATE_TEST_SUITE_P(
    Executor, BadAnswers,
    ::testing::Values(
        BadAnswer{"InvalidJson", R"({"recordings":[)", "decode musicbrainz json: invalid JSON"},
        BadAnswer{"HtmlPage", "<html>Maintenance</html>", "decode musicbrainz json: invalid JSON"},
        BadAnswer{"NotAnObject", "[1,2]", "decode musicbrainz json: answer: expected an object"},
        BadAnswer{"RecordingsNotAList", R"({"recordings":{"id":"x"}})",
                  "decode musicbrainz json: recordings: expected a list"},
        BadAnswer{"ScoreNotAnInteger", R"({"recordings":[{"id":"x","score":"high"}]})",
                  "decode musicbrainz json: recordings[0].score: expected an integer"},
        BadAnswer{"IdNotAText", R"({"recordings":[{"id":7}]})",
                  "decode musicbrainz json: recordings[0].id: expected a string"},
        BadAnswer{"CreditArtistNotAnObject",
                  R"({"recordings":[{"id":"x","artist-credit":[{"artist":"Band"}]}]})",
                  "decode musicbrainz json: recordings[0].artist-credit[0].artist: expected an object"}),
    [](const auto& info) { return std::string(info.param.name); });

// Null and absent are treated alike, unlike a wrong type, which is an error. The empty object in
// artist-credit still counts as one entry, whose texts are empty.
TEST(Executor, MissingAndNullMembersReadAsEmpty) {
    MbFixture f;
    f.server.answer(
        kRecordingPath,
        FakeResponse::json(200, R"({"recordings":[{"id":null,"releases":null,"artist-credit":[{}]}]})"));
    auto hit = f.client().searchRecording(kUnlimited, "Song", "", "");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    ASSERT_TRUE(hit->has_value());
    EXPECT_EQ((*hit)->id, "");
    EXPECT_TRUE((*hit)->releases.empty());
    ASSERT_EQ((*hit)->artistCredit.size(), 1u);
    EXPECT_EQ((*hit)->artistCredit[0].artist.id, "");
}

// The redirect is followed within the same search, and the hit is read from the second path.
TEST(Executor, FollowsRedirects) {
    MbFixture f;
    f.server.answer(kRecordingPath, FakeResponse::redirect(307, "/mirror/recording"));
    f.server.answer("/mirror/recording", FakeResponse::json(200, kOneHit));
    auto hit = f.client().searchRecording(kUnlimited, "Song", "", "");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    EXPECT_EQ((*hit)->id, "rec-1");
}

TEST(Executor, ASlowBodyRunsOutTheBudgetAndLaterAttemptsFailAtOnce) {
    MbFixture f;
    // 31 bytes in chunks of two make 16 chunks, 100 ms apart: about a second and a half against a
    // budget of 300 ms.
    auto slow = FakeResponse::json(200, kOneHit);
    slow.chunkSize = 2;
    slow.chunkDelay = 100ms;
    f.server.answer(kRecordingPath, slow);
    auto budget = net::TimeBudget::lasting(300ms);
    auto hit = f.client().searchRecording(budget, "Song", "", "");
    ASSERT_FALSE(hit.ok());
    EXPECT_EQ(hit.error().message, net::TimeBudget::exceededError().message);
    // The budget covers the whole search, not one attempt. Once it is used up, the remaining
    // attempts end before they send anything, so the server saw a single request.
    EXPECT_EQ(f.server.requests().size(), 1u);
}

// An incomplete body is a transport failure, not a decode error, so it gets another attempt even
// though the status was 200.
TEST(Executor, ACutBodyIsRetried) {
    MbFixture f;
    auto cut = FakeResponse::json(200, kOneHit);
    cut.declaredLength = 1000;  // the connection closes long before that
    f.server.script(kRecordingPath, {cut, FakeResponse::json(200, kOneHit)});
    auto hit = f.client().searchRecording(kUnlimited, "Song", "", "");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    EXPECT_EQ((*hit)->id, "rec-1");
    EXPECT_EQ(f.server.requests().size(), 2u);
}

TEST(Executor, ClientTimeOutsAreRetried) {
    MbFixture f;
    auto late = FakeResponse::json(200, kOneHit);
    // The answer starts after one second while the client gives up after 150 ms, so no attempt can
    // succeed.
    late.delay = 1s;
    f.server.answer(kRecordingPath, late);
    auto hit = f.client(150ms).searchRecording(kUnlimited, "Song", "", "");
    ASSERT_FALSE(hit.ok());
    EXPECT_NE(hit.error().message.find("timed out"), std::string::npos) << hit.error().message;
    // Unlike a spent budget, the client's time-out applies to a single attempt, so all three are
    // made.
    EXPECT_EQ(f.server.requests().size(), 3u);
}

TEST(Executor, AnUnreachableServiceIsNotRetried) {
    MbFixture f;
    ClientOptions options;
    {
        // This server lives just long enough to supply an address. It is destroyed at the end of
        // the block, so nothing should be listening there when the search runs.
        testsupport::FakeHttpServer closed;
        options.baseUrl = closed.baseUrl();
    }
    options.limiter = &f.limiter;
    options.sleeper = f.pacing.sleeper();
    auto hit = Client(options).searchRecording(kUnlimited, "Song", "", "");
    ASSERT_FALSE(hit.ok());
    EXPECT_TRUE(f.pacing.sleeps().empty());  // a second attempt would have waited for its slot
}

TEST(Executor, AWaitForASlotEndsWithTheBudget) {
    testsupport::FakeHttpServer server;
    server.answer(kRecordingPath, FakeResponse::json(200, kEmpty));
    // No sleeper is set below, so a wait for a slot takes real time. The first search takes the
    // free slot, and the next one is ten seconds away.
    net::IntervalLimiter limiter(10s);
    ClientOptions options;
    options.baseUrl = server.baseUrl();
    options.limiter = &limiter;
    Client client(options);
    ASSERT_TRUE(client.searchRecording(kUnlimited, "First", "", "").ok());
    // 100 ms cannot reach that slot, so the search fails with the budget's error and its request
    // is never sent.
    auto hit = client.searchRecording(net::TimeBudget::lasting(100ms), "Second", "", "");
    ASSERT_FALSE(hit.ok());
    EXPECT_EQ(hit.error().message, net::TimeBudget::exceededError().message);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(IsRetryable, ByKindOrByMessage) {
    // Both flags default to false, so a call with a message alone tests the matching by text. The
    // first two checks do the reverse: "x" says nothing, and a flag has to be enough.
    auto failure = [](std::string message, bool timeout = false, bool temporary = false) {
        return net::TransportError{internal(std::move(message)), timeout, temporary};
    };
    EXPECT_TRUE(isRetryable(failure("x", true, false)));
    EXPECT_TRUE(isRetryable(failure("x", false, true)));
    EXPECT_TRUE(isRetryable(failure("read: Connection reset by peer")));
    EXPECT_TRUE(isRetryable(failure("TLS handshake timeout")));
    EXPECT_TRUE(isRetryable(failure("unexpected EOF")));
    EXPECT_FALSE(isRetryable(failure("TLS certificate rejected")));
    // A refused connection is final, which is the rule behind the single attempt at an unreachable
    // service; a reset or an early end of the data is worth another try.
    EXPECT_FALSE(isRetryable(failure("Failed to connect to host: Connection refused")));
}

}  // namespace
}  // namespace auralcrate::metadata::musicbrainz
