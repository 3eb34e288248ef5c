// What the triggers hand to the jobs: the user agent built from the server
// version, and the Spotify credentials only while Spotify is switched on. The
// jobs run against fake services, so the requests that reach them show it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "api/admin_fixture.h"
#include "net/interval_limiter.h"
#include "testsupport/fake_http_server.h"
#include "testsupport/fake_pacing.h"

namespace auralcrate::api {
namespace {

using testsupport::FakeResponse;

class JobValuesTest : public fixtures::AdminTest {
protected:
    JobValuesTest() {
        spotify.answer(
            "/api/token",
            FakeResponse::json(200, R"({"access_token":"tok","token_type":"Bearer","expires_in":3600})"));
        spotify.answer("/v1/search", FakeResponse::json(200, R"({"tracks":{"items":[]}})"));
        musicBrainz.answer("/ws/2/recording", FakeResponse::json(200, R"({"recordings":[]})"));
        context.enrichServices.spotify.accountsUrl = spotify.baseUrl();
        context.enrichServices.spotify.apiUrl = spotify.baseUrl();
        context.enrichServices.spotify.pacing = pacing.time();
        context.enrichServices.musicBrainz.baseUrl = musicBrainz.baseUrl();
        context.enrichServices.musicBrainz.limiter = &noPacing;
        context.enrichServices.musicBrainz.sleeper = pacing.sleeper();
        context.enrichServices.coverArt.baseUrl = musicBrainz.baseUrl();
        context.enrichServices.coverArt.limiter = &noPacing;
        context.enrichServices.coverArt.sleeper = pacing.sleeper();
        // A song without cover or MusicBrainz ids: every provider selects it.
        // (The pass stores a missing cover as ''; a NULL would make the row unreadable.)
        insertSong("s1", "ready");
        EXPECT_TRUE(db->exec("UPDATE songs SET cover_path = '' WHERE id = 's1'").ok());
    }
    ~JobValuesTest() override { jobTasks.waitAll(); }

    void enrich(const std::string& query) {
        auto response = adminPost("/api/admin/enrich" + query);
        ASSERT_EQ(response.status, 200) << response.body;
        jobTasks.waitAll();
    }

    testsupport::FakeHttpServer spotify;
    testsupport::FakeHttpServer musicBrainz;
    testsupport::FakePacing pacing;
    net::IntervalLimiter noPacing{std::chrono::nanoseconds(0)};
};

TEST_F(JobValuesTest, MetadataRequestsCarryTheServersUserAgent) {
    config::Settings s;
    s.musicBrainzEnabled = true;
    store(s);
    enrich("?provider=musicbrainz");
    const auto searches = musicBrainz.requestsTo("/ws/2/recording");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].header("User-Agent"), "AuralCrate/dev");
}

TEST_F(JobValuesTest, StoredSpotifyCredentialsStayHomeWhileSpotifyIsOff) {
    config::Settings s;
    s.spotifyEnabled = false;
    s.spotifyClientId = "stored-id";
    s.spotifyClientSecret = "stored-secret";
    s.musicBrainzEnabled = true;
    store(s);
    enrich("?provider=auto");
    EXPECT_TRUE(spotify.requestsTo("/api/token").empty());
    EXPECT_TRUE(spotify.requestsTo("/v1/search").empty());
    EXPECT_EQ(musicBrainz.requestsTo("/ws/2/recording").size(), 1u);
}

TEST_F(JobValuesTest, SpotifySwitchedOnGetsTheStoredCredentials) {
    config::Settings s;
    s.spotifyEnabled = true;
    s.spotifyClientId = "stored-id";
    s.spotifyClientSecret = "stored-secret";
    store(s);
    enrich("?provider=spotify");
    const auto tokens = spotify.requestsTo("/api/token");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].header("Authorization"),
              "Basic c3RvcmVkLWlkOnN0b3JlZC1zZWNyZXQ=");  // stored-id:stored-secret
    EXPECT_EQ(spotify.requestsTo("/v1/search").size(), 1u);
}

}  // namespace
}  // namespace auralcrate::api
