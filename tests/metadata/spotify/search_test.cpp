/*
 * Checks track search from the query string to the finished result or error message. A search
 * first obtains a token, then asks for one track, then asks for artists in turn until one yields
 * genres, and the tests script an answer for each of those steps. Errors in the token or search
 * step fail the whole call, whereas a failed genre lookup only moves on to the next artist.
 * Request counts matter as much as results here, since they show which steps were skipped, shared
 * or not repeated.
 */
#include <gtest/gtest.h>

#include "spotify_fixture.h"

namespace auralcrate::metadata::spotify {
namespace {

using testsupport::FakeResponse;
using namespace std::chrono_literals;

// Both arguments are raw JSON lists pasted in unquoted, so a test can pass "[]" or a deliberately
// mistyped member. The tail closes album, track, items, tracks and the root, in that order.
std::string track(const std::string& artists, const std::string& images) {
    return R"({"tracks":{"items":[{"id":"trk-1","name":"Song","preview_url":"https://p/1",)"
           R"("artists":)" +
           artists + R"(,"album":{"name":"Album","images":)" + images + "}}]}}";
}

const std::string kTwoArtists = R"([{"id":"art-1","name":"First"},{"id":"art-2","name":"Second"}])";
// The widest image sits in the middle, so picking simply the first or the last would fail.
const std::string kImages = R"([{"url":"https://i/300","width":300,"height":300},)"
                            R"({"url":"https://i/640","width":640,"height":640},)"
                            R"({"url":"https://i/64","width":64,"height":64}])";

FakeResponse genres(const std::string& list) {
    return FakeResponse::json(200, R"({"genres":)" + list + "}");
}

// Colons, spaces and "&" inside the terms are form-encoded as %3A, + and %26, so a title cannot
// add a parameter of its own. An empty artist drops the whole artist term. The second search
// reuses the first one's token, hence a single token request.
TEST(SearchTrack, SendsTheQueryWithTheBearerToken) {
    SpotifyFixture f;
    f.server.answer(kSearchPath, FakeResponse::json(200, R"({"tracks":{"items":[]}})"));
    auto client = f.client();
    ASSERT_TRUE(client->searchTrack("Title & more", "The Band").ok());
    ASSERT_TRUE(client->searchTrack("Solo", "").ok());
    auto seen = f.server.requestsTo(kSearchPath);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].query, "q=track%3ATitle+%26+more+artist%3AThe+Band&type=track&limit=1");
    EXPECT_EQ(seen[1].query, "q=track%3ASolo&type=track&limit=1");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(f.server.requestsTo(kTokenPath).size(), 1u);
}

// An empty list is a successful call holding an empty optional, which callers must tell apart from
// an error.
TEST(SearchTrack, NoItemsIsNoHit) {
    SpotifyFixture f;
    f.server.answer(kSearchPath, FakeResponse::json(200, R"({"tracks":{"items":[]}})"));
    auto hit = f.client()->searchTrack("Song", "Band");
    ASSERT_TRUE(hit.ok());
    EXPECT_FALSE(hit->has_value());
}

TEST(SearchTrack, BuildsTheResultFromTheFirstTrack) {
    SpotifyFixture f;
    f.server.answer(kSearchPath, FakeResponse::json(200, track(kTwoArtists, kImages)));
    f.server.answer("/v1/artists/art-1", genres(R"(["indie rock","dream pop"])"));
    auto hit = f.client()->searchTrack("Song", "Band");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    ASSERT_TRUE(hit->has_value());
    const TrackResult& r = **hit;
    EXPECT_EQ(r.name, "Song");
    EXPECT_EQ(r.artists, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(r.artistSpotifyIds, (std::vector<std::string>{"art-1", "art-2"}));
    EXPECT_EQ(r.artistSpotifyId, "art-1");
    EXPECT_EQ(r.album, "Album");
    EXPECT_EQ(r.coverUrl, "https://i/640");
    EXPECT_EQ(r.genres, (std::vector<std::string>{"indie rock", "dream pop"}));
    EXPECT_EQ(r.spotifyId, "trk-1");
    EXPECT_EQ(r.previewUrl, "https://p/1");
    // The first artist already had genres, so the second is never asked.
    EXPECT_TRUE(f.server.requestsTo("/v1/artists/art-2").empty());
    EXPECT_EQ(f.server.requestsTo("/v1/artists/art-1")[0].header("Authorization"), "Bearer token-1");
}

// Only a width above zero can win, and a later image must be strictly wider to replace the current
// one. Widths 300, 640, 64 pick 640; 500 and 500 keep the first; missing, zero or negative widths
// leave the cover empty.
TEST(SearchTrack, CoverIsTheFirstWidestImage) {
    struct Case {
        std::string images;
        std::string cover;
    };
    for (const Case& c :
         {Case{kImages, "https://i/640"}, Case{R"([{"url":"https://i/a"},{"url":"https://i/b"}])", ""},
          Case{R"([{"url":"https://i/a","width":500},{"url":"https://i/b","width":500}])", "https://i/a"},
          Case{R"([{"url":"https://i/zero","width":0},{"url":"https://i/neg","width":-5}])", ""},
          Case{"[]", ""}}) {
        SpotifyFixture f;
        f.server.answer(kSearchPath, FakeResponse::json(200, track("[]", c.images)));
        auto hit = f.client()->searchTrack("Song", "");
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        EXPECT_EQ((*hit)->coverUrl, c.cover) << c.images;
    }
}

// Each case makes the first artist useless in a different way: no genres, status 500, broken JSON,
// or a string where a list belongs. None of these may fail the search; the second artist's list is
// used instead.
TEST(SearchTrack, GenresComeFromTheFirstArtistThatHasAny) {
    struct Case {
        const char* name;
        FakeResponse first;
        std::vector<std::string> genres;
    };
    for (const Case& c : {Case{"empty list", genres("[]"), {"shoegaze"}},
                          Case{"failed request", FakeResponse::text(500, "oops"), {"shoegaze"}},
                          Case{"invalid answer", FakeResponse::json(200, "[oops"), {"shoegaze"}},
                          Case{"wrong type", genres(R"("rock")"), {"shoegaze"}}}) {
        SpotifyFixture f;
        f.server.answer(kSearchPath, FakeResponse::json(200, track(kTwoArtists, "[]")));
        f.server.answer("/v1/artists/art-1", c.first);
        f.server.answer("/v1/artists/art-2", genres(R"(["shoegaze"])"));
        auto hit = f.client()->searchTrack("Song", "Band");
        ASSERT_TRUE(hit.ok()) << c.name << ": " << hit.error().message;
        EXPECT_EQ((*hit)->genres, c.genres) << c.name;
    }
}

TEST(SearchTrack, ATrackWithoutArtistsHasNoGenres) {
    SpotifyFixture f;
    f.server.answer(kSearchPath, FakeResponse::json(200, track("[]", "[]")));
    auto hit = f.client()->searchTrack("Song", "");
    ASSERT_TRUE(hit.ok());
    EXPECT_TRUE((*hit)->genres.empty());
    EXPECT_EQ((*hit)->artistSpotifyId, "");
    EXPECT_EQ(f.server.requests().size(), 2u);  // token and search
}

// The slashes and the question mark in the id become %2F and %3F while the dots stay, so the id
// remains one segment below /v1/artists/ and cannot steer the request to another path or start a
// query.
TEST(SearchTrack, ArtistIdsAreEscapedAsOnePathSegment) {
    SpotifyFixture f;
    f.server.answer(kSearchPath,
                    FakeResponse::json(200, track(R"([{"id":"../v1/me?x","name":"Odd"}])", "[]")));
    f.server.answer("/v1/artists/..%2Fv1%2Fme%3Fx", genres(R"(["odd"])"));
    auto hit = f.client()->searchTrack("Song", "");
    ASSERT_TRUE(hit.ok());
    EXPECT_EQ((*hit)->genres, std::vector<std::string>{"odd"});
}

// The header value is copied into the message as it is, so a missing header leaves two spaces
// before "seconds". Two requests in total, one for the token and one for the search, show that
// nothing was sent again.
TEST(SearchTrack, TooManyRequestsIsReportedWithTheRetryAfterValueAndNotRetried) {
    struct Case {
        const char* header;
        std::string error;
    };
    for (const Case& c : {Case{"17", "rate limited, retry after 17 seconds"},
                          Case{nullptr, "rate limited, retry after  seconds"}}) {
        SpotifyFixture f;
        auto answer = FakeResponse::json(429, R"({"error":"slow"})");
        if (c.header) answer.headers.emplace_back("Retry-After", c.header);
        f.server.answer(kSearchPath, answer);
        auto hit = f.client()->searchTrack("Song", "Band");
        ASSERT_FALSE(hit.ok());
        EXPECT_EQ(hit.error().message, c.error);
        EXPECT_EQ(f.server.requestsTo(kSearchPath).size(), 1u);
        EXPECT_EQ(f.server.requests().size(), 2u);
    }
}

// A bad status quotes the answer's body, and a member of the wrong type is named by its full path
// with list indexes; "640" in quotes is not converted to a number. The huge body is one byte over
// the limit of 2097152, and its size is reported rather than its invalid JSON.
TEST(SearchTrack, FailuresAreClearErrors) {
    struct Case {
        const char* name;
        FakeResponse answer;
        std::string error;
    };
    for (const Case& c :
         {Case{"server error", FakeResponse::text(502, "<html>Bad Gateway</html>", "text/html"),
               "search failed with status 502: <html>Bad Gateway</html>"},
          Case{"invalid json", FakeResponse::json(200, "{\"tracks\":"),
               "decoding search response: invalid JSON"},
          Case{"html page", FakeResponse::text(200, "<html></html>", "text/html"),
               "decoding search response: invalid JSON"},
          Case{"items not a list", FakeResponse::json(200, R"({"tracks":{"items":"none"}})"),
               "decoding search response: tracks.items: expected a list"},
          Case{"width not a number", FakeResponse::json(200, track("[]", R"([{"url":"u","width":"640"}])")),
               "decoding search response: tracks.items[0].album.images[0].width: expected an integer"},
          Case{"huge", FakeResponse::json(200, std::string(kMaxAnswerBytes + 1, ' ')),
               "decoding search response: response larger than 2097152 bytes"}}) {
        SpotifyFixture f;
        f.server.answer(kSearchPath, c.answer);
        auto hit = f.client()->searchTrack("Song", "Band");
        ASSERT_FALSE(hit.ok()) << c.name;
        EXPECT_EQ(hit.error().message, c.error) << c.name;
    }
}

// An explicit null and an absent member both read as empty, yet the item still counts as a hit.
TEST(SearchTrack, MissingMembersReadAsEmpty) {
    SpotifyFixture f;
    f.server.answer(kSearchPath, FakeResponse::json(200, R"({"tracks":{"items":[{"preview_url":null}]}})"));
    auto hit = f.client()->searchTrack("Song", "Band");
    ASSERT_TRUE(hit.ok()) << hit.error().message;
    ASSERT_TRUE(hit->has_value());
    EXPECT_EQ((*hit)->name, "");
    EXPECT_EQ((*hit)->coverUrl, "");
    EXPECT_TRUE((*hit)->artists.empty());
}

TEST(SearchTrack, TokenFailuresAreWrapped) {
    SpotifyFixture f;
    // This replaces the good token answer that the fixture set up for the same path.
    f.server.answer(kTokenPath, FakeResponse::json(401, "no"));
    auto hit = f.client()->searchTrack("Song", "Band");
    ASSERT_FALSE(hit.ok());
    EXPECT_EQ(hit.error().message, "getting access token: token request failed with status 401: no");
    EXPECT_TRUE(f.server.requestsTo(kSearchPath).empty());
}

TEST(SearchTrack, AnUnconfiguredClientRefuses) {
    SpotifyFixture f;
    // Built directly because newClient returns null when a credential is empty.
    Client client("", "", f.options());
    auto hit = client.searchTrack("Song", "Band");
    ASSERT_FALSE(hit.ok());
    EXPECT_EQ(hit.error().message, "spotify client not configured");
    EXPECT_TRUE(f.server.requests().empty());
}

TEST(SearchTrack, ATimedOutSearchIsAnExecutionError) {
    SpotifyFixture f;
    auto late = FakeResponse::json(200, R"({"tracks":{"items":[]}})");
    // The delay applies to the search alone; the token answer comes at once, so the 200 ms limit
    // is hit in the search step.
    late.delay = 1s;
    f.server.answer(kSearchPath, late);
    auto hit = f.client(200ms)->searchTrack("Song", "Band");
    ASSERT_FALSE(hit.ok());
    EXPECT_TRUE(hit.error().message.starts_with("executing search request: ")) << hit.error().message;
}

// Both artists answer with no genres, which forces two lookups after the search. The token request
// is the fourth one sent but adds no wait.
TEST(SpotifyPacing, SearchArtistAndCoverRequestsEachTakeATickButTokensDoNot) {
    SpotifyFixture f;
    f.server.answer(kSearchPath, FakeResponse::json(200, track(kTwoArtists, "[]")));
    f.server.answer("/v1/artists/art-1", genres("[]"));
    f.server.answer("/v1/artists/art-2", genres("[]"));
    auto client = f.client();
    ASSERT_TRUE(client->searchTrack("Song", "Band").ok());
    // Created at fake time T: three paced requests take the ticks at T+200, T+400 and T+600 ms.
    EXPECT_EQ(f.pacing.sleeps(), (std::vector<std::chrono::nanoseconds>{200ms, 200ms, 200ms}));
    EXPECT_EQ(kTickInterval, 200ms);
}

}  // namespace
}  // namespace auralcrate::metadata::spotify
