// A whole pass with Spotify, MusicBrainz and the Cover Art Archive answered by
// a local fake server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "net/interval_limiter.h"
#include "pass_fixture.h"
#include "testsupport/fake_http_server.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeHttpServer;
using testsupport::FakeResponse;
using testsupport::MediaTags;

// One fake server plays all the services under a single base address, so its answers are told
// apart by path alone. Each test sets up the answers it needs before it starts the pass.
class IngestServicesTest : public testing::PassTest {
protected:
    void SetUp() override {
        testing::PassTest::SetUp();
        services_.spotify.accountsUrl = server_.baseUrl();
        services_.spotify.apiUrl = server_.baseUrl();
        services_.spotify.tickInterval = 1ms;
        services_.musicBrainz.baseUrl = server_.baseUrl();
        services_.musicBrainz.limiter = &noPacing_;
        services_.coverArt.baseUrl = server_.baseUrl();
        services_.coverArt.limiter = &noPacing_;
        // Builds the ingestor again after the changes above, so that the pass works with the fake
        // server's addresses and the limiter without waits.
        remakeIngestor();
    }

    ProcessSettings withServices() const {
        ProcessSettings s = settings();
        s.parallel = 1;  // the fake answers in order, so files go one by one
        s.spotifyClientId = "client";
        s.spotifyClientSecret = "secret";
        s.musicBrainzEnabled = true;
        s.userAgent = "AuralCrate/9.9";
        return s;
    }

    std::string row(const std::string& sql, const db::Params& params = {}) {
        auto values = column(sql, params);
        return values.empty() ? "<none>" : values[0];
    }

    FakeHttpServer server_;
    // A zero interval removes the spacing between requests to MusicBrainz and the Cover Art
    // Archive.
    net::IntervalLimiter noPacing_{0ns};
};

TEST_F(IngestServicesTest, EnrichesFromSpotifyThenMusicBrainzAndGoesOnAfterFailures) {
    // The three files take different routes: Alpha is found by both services, Beta only by
    // MusicBrainz, and Gamma by neither. Their names sort in the order in which the scripted
    // answers are listed.
    drop("a.mp3", MediaTags{"Alpha", "Band X", "Record", ""});
    drop("b.mp3", MediaTags{"Beta", "Solo", "Other", ""});
    drop("c.mp3", MediaTags{"Gamma", "Third & Fourth", "", ""});

    server_.answer(
        "/api/token",
        FakeResponse::json(200, R"({"access_token":"tok","token_type":"bearer","expires_in":3600})"));
    // One answer is used up per search, in order: a hit for Alpha, no items for Beta and a server
    // error for Gamma. An extra search would shift the later answers to the wrong song. The raw
    // string is broken up to insert the server's address, which is known only at run time. The
    // larger image is listed second, so taking the first entry would fetch the wrong cover.
    server_.script("/v1/search", {FakeResponse::json(200, R"({"tracks":{"items":[{"id":"t1","name":"Alpha",
                        "artists":[{"id":"sp1","name":"Band X"},{"id":"sp2","name":"Guest"}],
                        "album":{"name":"Record","images":[
                            {"url":")" + server_.baseUrl() + R"(/img/small.png","width":64,"height":64},
                            {"url":")" + server_.baseUrl() + R"(/img/big.png","width":640,"height":640}]},
                        "preview_url":""}]}})"),
                                  FakeResponse::json(200, R"({"tracks":{"items":[]}})"),
                                  FakeResponse::text(500, "down")});
    server_.answer("/v1/artists/sp1", FakeResponse::json(200, R"({"genres":["Indie Rock"]})"));
    server_.answer("/img/big.png", FakeResponse::bytes("image/png", "big-png"));
    // Follows the same order as the Spotify searches. Alpha's credit names only Band X, so Guest
    // among its stored artists can come only from Spotify.
    server_.script("/ws/2/recording",
                   {FakeResponse::json(200, R"({"recordings":[{"id":"rec-a","artist-credit":[
                        {"name":"Band X","artist":{"id":"mb-x","name":"Band X"}}],
                        "releases":[{"id":"rel-a","title":"Record"}]}]})"),
                    FakeResponse::json(200, R"({"recordings":[{"id":"rec-b","artist-credit":[
                        {"name":"Solo","artist":{"id":"mb-solo","name":"Solo"}}],
                        "releases":[{"id":"rel-b","title":"Other"}]}]})"),
                    FakeResponse::text(404, "no such thing")});
    server_.answer("/ws/2/artist/mb-x", FakeResponse::json(200, R"({"id":"mb-x","name":"Band X"})"));
    server_.answer(
        "/ws/2/artist/mb-solo",
        FakeResponse::json(200, R"({"id":"mb-solo","name":"Solo","sort-name":"Solo, The","country":"SE"})"));
    // Only Beta's release has a picture here, because Alpha already has a cover by the time this
    // source would be asked.
    server_.answer("/release/rel-b/front-500", FakeResponse::bytes("image/jpeg", "jpeg-bytes"));

    ASSERT_TRUE(ingestor_->process(withServices()).ok());
    jobs::ProcessStatus status = hub_->getStatus();
    // A failing service does not fail the file: Gamma gets an error from both and still counts as
    // processed.
    EXPECT_EQ(status.processed, 3);
    EXPECT_EQ(status.failed, 0);

    // Alpha: Spotify's artists, genres and cover; MusicBrainz's ids.
    std::string folderA = processed_ + "/Band X/Record";
    EXPECT_EQ(row("SELECT cover_path FROM songs WHERE title = 'Alpha'"), folderA + "/cover.png");
    EXPECT_EQ(testsupport::readFile(folderA + "/cover.png"), "big-png");
    EXPECT_EQ(row("SELECT musicbrainz_recording_id FROM songs WHERE title = 'Alpha'"), "rec-a");
    EXPECT_EQ(row("SELECT musicbrainz_release_id FROM songs WHERE title = 'Alpha'"), "rel-a");
    // The release id is stored on the album as well as on the song.
    EXPECT_EQ(row("SELECT musicbrainz_release_id FROM albums WHERE name = 'Record'"), "rel-a");
    // The artists keep Spotify's order and ids, and only the first is marked primary, although
    // MusicBrainz also returned a credit for this song.
    EXPECT_EQ(column("SELECT a.name || ':' || a.spotify_id || ':' || sa.is_primary FROM song_artists sa "
                     "JOIN artists a ON a.id = sa.artist_id JOIN songs s ON s.id = sa.song_id "
                     "WHERE s.title = 'Alpha' ORDER BY sa.position"),
              (std::vector<std::string>{"Band X:sp1:1", "Guest:sp2:0"}));
    EXPECT_EQ(
        column(
            "SELECT sg.source FROM song_genres sg JOIN songs s ON s.id = sg.song_id WHERE s.title = 'Alpha'"),
        std::vector<std::string>{"spotify"});
    // The cover came from Spotify, so the Cover Art Archive was not asked.
    EXPECT_TRUE(server_.requestsTo("/release/rel-a/front-500").empty());
    EXPECT_TRUE(logged("Processor: downloaded cover from Spotify for Band X - Alpha"));

    // Beta: no Spotify hit; MusicBrainz credits and a Cover Art Archive cover.
    std::string folderB = processed_ + "/Solo/Other";
    // The address ends in front-500 without an extension and the bytes are not a real picture, so
    // neither can supply the .jpg. It agrees with the image/jpeg type that the server sent.
    EXPECT_EQ(row("SELECT cover_path FROM songs WHERE title = 'Beta'"), folderB + "/cover.jpg");
    EXPECT_EQ(testsupport::readFile(folderB + "/cover.jpg"), "jpeg-bytes");
    // The sort name and the country appear only in the answer to the artist request, not in the
    // search result, so this shows that the second request was made and its data stored.
    EXPECT_EQ(row("SELECT musicbrainz_id || ':' || musicbrainz_sort_name || ':' || musicbrainz_country FROM "
                  "artists "
                  "WHERE name = 'Solo'"),
              "mb-solo:Solo, The:SE");
    EXPECT_TRUE(logged("Processor: downloaded cover from Cover Art Archive for Solo - Beta"));

    // Gamma: both services failed; the parsed artist names are linked.
    EXPECT_TRUE(logged(
        "Processor: Spotify search failed for Third & Fourth - Gamma: search failed with status 500: down"));
    // Only the beginning of this message is compared, up to the status code, which leaves the rest
    // of its wording open.
    bool mbFailure = false;
    for (const auto& line : logLines()) {
        mbFailure |= line.starts_with(
            "Processor: MusicBrainz search failed for Third & Fourth - Gamma: musicbrainz http 404");
    }
    EXPECT_TRUE(mbFailure);
    EXPECT_EQ(row("SELECT musicbrainz_recording_id FROM songs WHERE title = 'Gamma'"), "");
    // With no credits from either service, the tag "Third & Fourth" is split into two artists in
    // their written order.
    EXPECT_EQ(column("SELECT a.name FROM song_artists sa JOIN artists a ON a.id = sa.artist_id "
                     "JOIN songs s ON s.id = sa.song_id WHERE s.title = 'Gamma' ORDER BY sa.position"),
              (std::vector<std::string>{"Third", "Fourth"}));

    for (const char* line :
         {"Processor: Spotify integration enabled", "Processor: MusicBrainz integration enabled"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
    auto searches = server_.requestsTo("/ws/2/recording");
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(searches[0].header("User-Agent"), "AuralCrate/9.9");
}

TEST_F(IngestServicesTest, ServicesStayOffWithoutCredentialsOrTheSwitch) {
    drop("a.mp3", MediaTags{"Alpha", "Band X", "Record", ""});
    ProcessSettings s = settings();
    // An id without its secret must not switch Spotify on. MusicBrainz keeps whatever settings()
    // gives it, since this test does not set its switch.
    s.spotifyClientId = "only-the-id";
    ASSERT_TRUE(ingestor_->process(s).ok());
    EXPECT_EQ(count("songs"), 1);
    // Not a single request may arrive, so even the token request for Spotify is left out. The song
    // is still imported from its tags alone.
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(logged("Processor: Spotify integration enabled"));
    EXPECT_FALSE(logged("Processor: MusicBrainz integration enabled"));
}

}  // namespace
}  // namespace auralcrate::ingest
