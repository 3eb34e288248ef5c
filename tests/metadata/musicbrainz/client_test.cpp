/*
 * Checks the MusicBrainz client from the text of its search queries to the records it reads from
 * the answers. Most tests prepare an answer on a fake server, make one call and then inspect the
 * result together with the request that arrived. Results have two layers: an outer one for failure
 * and an inner optional for "nothing found", so an empty search is still a success. The last tests
 * cover pacing, first with recorded sleeps and then with real time.
 */
#include "metadata/musicbrainz/client.h"

#include <gtest/gtest.h>

#include "mb_test_helpers.h"
#include "metadata/musicbrainz/ratelimit.h"

namespace auralcrate::metadata::musicbrainz {
namespace {

using testsupport::FakeResponse;
using namespace std::chrono_literals;

const auto kUnlimited = net::TimeBudget::unlimited();

// Backslashes must go first. Then \" turns into \\\"; the other way round, the backslash added for
// a quote would be doubled and the quote left bare, ending the phrase early. Other Lucene
// operators stay as they are, since they mean nothing inside a quoted phrase.
TEST(EscapeLucene, EscapesBackslashesThenQuotes) {
    EXPECT_EQ(escapeLucene(R"(say "hi" \o/)"), R"(say \"hi\" \\o/)");
    EXPECT_EQ(escapeLucene(R"(\")"), R"(\\\")");
    EXPECT_EQ(escapeLucene("AC/DC: (live) [1979] +-!"), "AC/DC: (live) [1979] +-!");
}

// An empty text drops its whole clause along with its AND, so no stray operator is left.
TEST(BuildRecordingQuery, JoinsTheGivenClausesInOrder) {
    EXPECT_EQ(buildRecordingQuery("Song", "", ""), R"(recording:"Song")");
    EXPECT_EQ(buildRecordingQuery("Song", "", "Album"), R"(recording:"Song" AND release:"Album")");
    EXPECT_EQ(buildRecordingQuery("Song", "Band", "Album"),
              R"(recording:"Song" AND artist:"Band" AND release:"Album")");
}

TEST(SearchRecording, SendsTheEscapedQueryWithTheServiceHeaders) {
    MbFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, R"({"recordings":[]})"));
    auto hit = f.client().searchRecording(kUnlimited, R"(  A "b"\  )", " Band ", " Album ");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    EXPECT_FALSE(hit->has_value());

    auto seen = f.server.requestsTo(kRecordingPath);
    ASSERT_EQ(seen.size(), 1u);
    // The title is trimmed, escaped for Lucene and then encoded for the URL: a space becomes +, a
    // quote %22 and a backslash %5C, so \" arrives as %5C%22. The plus inside inc is data, hence
    // %2B.
    EXPECT_EQ(
        seen[0].query,
        "fmt=json&inc=artist-credits%2Breleases&limit=1&query=recording%3A%22A+%5C%22b%5C%22%5C%5C%22+AND+"
        "artist%3A%22Band%22+AND+release%3A%22Album%22");
    EXPECT_EQ(seen[0].header("User-Agent"), "AuralCrate/test");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST(SearchRecording, WithoutArtistAndAlbumSendsOnlyTheRecordingClause) {
    // An artist of spaces alone is empty after trimming and counts as not given.
    MbFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, R"({"recordings":[]})"));
    ASSERT_TRUE(f.client().searchRecording(kUnlimited, "Song", "  ", "").ok());
    auto seen = f.server.requestsTo(kRecordingPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].query.ends_with("&query=recording%3A%22Song%22")) << seen[0].query;
}

// Having no title is not an error: the call succeeds with no hit and uses no request.
TEST(SearchRecording, AnEmptyTitleSendsNothing) {
    MbFixture f;
    auto hit = f.client().searchRecording(kUnlimited, "   ", "Band", "Album");
    ASSERT_TRUE(hit.ok());
    EXPECT_FALSE(hit->has_value());
    EXPECT_TRUE(f.server.requests().empty());
}

// The second recording scores 100 against 12 and is still ignored; the order of the answer
// decides. The name in the credit is kept apart from the artist's own name.
TEST(SearchRecording, TakesTheFirstHitWhateverItsScore) {
    MbFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, R"({"recordings":[
        {"id":"rec-1","score":12,"title":"Song","length":1000,
         "artist-credit":[{"name":"Credited","artist":{"id":"art-1","name":"Artist"}}],
         "releases":[{"id":"rel-1","title":"Album","date":"2001"}]},
        {"id":"rec-2","score":100}]})"));
    auto hit = f.client().searchRecording(kUnlimited, "Song", "", "");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    ASSERT_TRUE(hit->has_value());
    const Recording& r = **hit;
    EXPECT_EQ(r.id, "rec-1");
    EXPECT_EQ(r.score, 12);
    ASSERT_EQ(r.artistCredit.size(), 1u);
    EXPECT_EQ(r.artistCredit[0].name, "Credited");
    EXPECT_EQ(r.artistCredit[0].artist.id, "art-1");
    ASSERT_EQ(r.releases.size(), 1u);
    EXPECT_EQ(r.releases[0].title, "Album");
}

TEST(LookupArtist, EscapesTheIdAsOnePathSegmentAndReadsTheDetails) {
    MbFixture f;
    // After trimming, / is sent as %2F and ? as %3F, so the id can neither leave /artist/ nor add
    // a query.
    f.server.answer("/ws/2/artist/..%2Fadmin%3Fx", FakeResponse::json(200, R"({
        "id":"a1","name":"Name","sort-name":"Sort, Name","disambiguation":"the band","type":"Group",
        "country":"GB","tags":[{"count":3,"name":"rock"}],"genres":[{"count":5,"name":"indie"}]})"));
    auto artist = f.client().lookupArtist(kUnlimited, " ../admin?x ");
    ASSERT_TRUE(artist.ok()) << artist.error().message;
    ASSERT_TRUE(artist->has_value());
    EXPECT_EQ((*artist)->sortName, "Sort, Name");
    EXPECT_EQ((*artist)->type, "Group");
    ASSERT_EQ((*artist)->genres.size(), 1u);
    EXPECT_EQ((*artist)->genres[0].count, 5);
    auto seen = f.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "fmt=json&inc=tags%2Bgenres");
}

TEST(LookupArtist, AnEmptyIdSendsNothing) {
    MbFixture f;
    auto artist = f.client().lookupArtist(kUnlimited, "  ");
    ASSERT_TRUE(artist.ok());
    EXPECT_FALSE(artist->has_value());
    EXPECT_TRUE(f.server.requests().empty());
}

TEST(MusicBrainzPacing, TheProcessWidePacingIsOneRequestEveryTwoSeconds) {
    EXPECT_EQ(processLimiter().interval(), 2s);
    // Comparing addresses shows that repeated calls return the same limiter; a new one per call
    // would space nothing.
    EXPECT_EQ(&processLimiter(), &processLimiter());
}

TEST(MusicBrainzPacing, TwoSearchesAtTheSameMomentAreTwoSecondsApart) {
    MbFixture f;
    f.server.answer(kRecordingPath, FakeResponse::json(200, R"({"recordings":[]})"));
    // Both threads use this one client, so it has to bear concurrent calls. Which of them gets the
    // first slot is open, and the checks do not depend on it.
    Client client = f.client();
    std::thread first([&] { ASSERT_TRUE(client.searchRecording(kUnlimited, "One", "", "").ok()); });
    std::thread second([&] { ASSERT_TRUE(client.searchRecording(kUnlimited, "Two", "", "").ok()); });
    first.join();
    second.join();
    EXPECT_EQ(f.server.requests().size(), 2u);
    // One went at once; the other slept for the next slot.
    EXPECT_EQ(f.pacing.sleeps(), (std::vector<std::chrono::nanoseconds>{2s}));
}

TEST(MusicBrainzPacing, RealSpacingBetweenArrivals) {
    testsupport::FakeHttpServer server;
    server.answer(kRecordingPath, FakeResponse::json(200, R"({"recordings":[]})"));
    net::IntervalLimiter limiter(150ms);
    // No sleeper and no user agent are set, so this client really sleeps and sends the default
    // agent checked at the end.
    ClientOptions options;
    options.baseUrl = server.baseUrl();
    options.limiter = &limiter;
    Client client(options);
    // Taken before the threads start, so the first slot cannot be earlier than this and the second
    // is at least 150 ms after it.
    auto start = std::chrono::steady_clock::now();
    std::thread first([&] { ASSERT_TRUE(client.searchRecording(kUnlimited, "One", "", "").ok()); });
    std::thread second([&] { ASSERT_TRUE(client.searchRecording(kUnlimited, "Two", "", "").ok()); });
    first.join();
    second.join();
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // A lower bound only (delays can only add to it): the later request waited for the next slot.
    EXPECT_GE(seen[1].arrival - start, 150ms);
    EXPECT_EQ(seen[0].header("User-Agent"), std::string(support::kUserAgent));
}

}  // namespace
}  // namespace auralcrate::metadata::musicbrainz
