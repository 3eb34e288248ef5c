// The enrichment job against fake services: Spotify (accounts service, Web API
// and its image host) on one fake server, MusicBrainz and the Cover Art Archive
// on another, so each test sees which requests reached which service. No pacing
// waits.
#pragma once

#include <filesystem>

#include "maintenance/enrich.h"
#include "net/interval_limiter.h"
#include "testsupport/fake_http_server.h"
#include "testsupport/fake_pacing.h"
#include "testsupport/jobs_fixture.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::jobs_testing {

using testsupport::FakeResponse;

// The ids in these paths (sp-artist-1, album-640, mb-artist-1, rel-new) are the ones the canned
// answers below give out. Change both together, or the follow-up requests reach a path without an
// answer.
inline constexpr const char* kSpotifySearch = "/v1/search";
inline constexpr const char* kSpotifyArtist = "/v1/artists/sp-artist-1";
inline constexpr const char* kSpotifyImage = "/images/album-640";
inline constexpr const char* kMbRecording = "/ws/2/recording";
inline constexpr const char* kMbArtist = "/ws/2/artist/mb-artist-1";
inline constexpr const char* kCoverArtFront = "/release/rel-new/front-500";

// Two separate types, so that a call reads clearly and swapped arguments don't compile.
enum class Spotify { Off, On };
enum class MusicBrainz { Off, On };

class EnrichTest : public JobsTest {
protected:
    // Sets up working services that find nothing: a token is granted, both searches come back
    // empty and the images can be fetched. A test that needs a hit replaces the answers of the
    // searches. The base class has to be set up first, as this override hides its SetUp.
    void SetUp() override {
        JobsTest::SetUp();
        spotify_.answer(
            "/api/token",
            FakeResponse::json(200, R"({"access_token":"tok","token_type":"Bearer","expires_in":3600})"));
        spotify_.answer(kSpotifySearch, FakeResponse::json(200, R"({"tracks":{"items":[]}})"));
        spotify_.answer(kSpotifyImage, FakeResponse::bytes("image/jpeg", "spotify jpeg"));
        musicBrainz_.answer(kMbRecording, FakeResponse::json(200, R"({"recordings":[]})"));
        musicBrainz_.answer(kCoverArtFront, FakeResponse::bytes("image/png", "caa png"));
    }

    // Sends each service to a fake server: both Spotify addresses to one, MusicBrainz and the
    // cover archive to the other. The options hold pointers to clock_ and noPacing_, so the
    // context must not outlive the fixture.
    maintenance::EnrichContext context() {
        metadata::ServiceOptions services;
        services.spotify.accountsUrl = spotify_.baseUrl();
        services.spotify.apiUrl = spotify_.baseUrl();
        services.spotify.pacing = pacing_.time();
        services.spotify.clock = &clock_;
        services.musicBrainz.baseUrl = musicBrainz_.baseUrl();
        services.musicBrainz.limiter = &noPacing_;
        services.musicBrainz.sleeper = pacing_.sleeper();
        services.coverArt.baseUrl = musicBrainz_.baseUrl();
        services.coverArt.limiter = &noPacing_;
        services.coverArt.sleeper = pacing_.sleeper();
        return maintenance::EnrichContext{db(), hub_, guard_, services};
    }

    static maintenance::EnrichRequest request(std::string provider, std::string mode, Spotify spotify,
                                              MusicBrainz musicBrainz) {
        maintenance::EnrichRequest r;
        r.provider = std::move(provider);
        r.mode = std::move(mode);
        // When Spotify is off the credentials keep their initial values; there is no separate
        // switch as there is for MusicBrainz.
        if (spotify == Spotify::On) {
            r.spotifyClientId = "client-id";
            r.spotifyClientSecret = "client-secret";
        }
        r.musicBrainzEnabled = musicBrainz == MusicBrainz::On;
        r.userAgent = "AuralCrate/test";
        return r;
    }

    // Builds a new context for each run, but hub_ and guard_ belong to the fixture, so the status
    // can be read after the run.
    Status run(const maintenance::EnrichRequest& r) { return maintenance::enrichExistingSongs(context(), r); }

    // A Spotify hit for the track, its cover on the fake image host and the
    // first artist's genres (none when empty).
    void answerSpotifyHit(const std::string& genres) {
        // The text is put together from pieces because the image address has to contain the
        // address of the fake server, known once that server exists.
        spotify_.answer(kSpotifySearch, FakeResponse::json(200, R"({"tracks":{"items":[{
            "id":"sp-track-1","name":"Title","preview_url":"",
            "artists":[{"id":"sp-artist-1","name":"Artist"},{"id":"sp-artist-2","name":"Guest"}],
            "album":{"name":"Album","images":[{"url":")" + spotify_.baseUrl() +
                                                                    kSpotifyImage +
                                                                    R"(","width":640,"height":640}]}}]}})"));
        // genres is pasted into a JSON array as it stands, so names need their own quotes:
        // "rock","pop" gives {"genres":["rock","pop"]}.
        spotify_.answer(kSpotifyArtist, FakeResponse::json(200, R"({"genres":[)" + genres + "]}"));
        // The guest has an answer but no genres, so whatever genres turn up come from the first
        // artist.
        spotify_.answer("/v1/artists/sp-artist-2", FakeResponse::json(200, R"({"genres":[]})"));
    }

    // A MusicBrainz hit with one credited artist (tagged "krautrock") and a release.
    void answerMusicBrainzHit() {
        // The credited name "Artist" and the artist's own name "MB Artist" differ, so a test can
        // tell which of them was stored. The release id leads to the image at kCoverArtFront.
        musicBrainz_.answer(kMbRecording, FakeResponse::json(200, R"({"recordings":[{
            "id":"rec-new","score":100,"title":"Title",
            "artist-credit":[{"name":"Artist","artist":{"id":"mb-artist-1","name":"MB Artist"}}],
            "releases":[{"id":"rel-new","title":"Album"}]}]})"));
        musicBrainz_.answer(kMbArtist, FakeResponse::json(200, R"({"id":"mb-artist-1","name":"MB Artist",
            "sort-name":"Artist, MB","type":"Group","country":"DE",
            "genres":[{"count":4,"name":"krautrock"}],"tags":[]})"));
    }

    // The folder of the library's one album, and a song file in it.
    std::string albumFolder() const { return scratch().file("Artist/Album"); }
    // Songs share one folder, so a cover written there belongs to the album of them all.
    std::string songPath(const std::string& id) const { return albumFolder() + "/" + id + ".opus"; }
    // A cover file that exists.
    std::string existingCover(const std::string& name = "cover.webp") {
        auto path = albumFolder() + "/" + name;
        // The content differs from both downloadable images, "spotify jpeg" and "caa png", so a
        // test can tell a kept cover from a replaced one.
        testsupport::writeFile(path, "old cover");
        return path;
    }
    void giveSongGenre(const std::string& songId) {
        // The genre row is shared: a second song finds g-old already there and just gets its own
        // link.
        exec("INSERT OR IGNORE INTO genres (id, name) VALUES ('g-old', 'oldies')");
        exec("INSERT INTO song_genres (song_id, genre_id, source) VALUES (?, 'g-old', 'spotify')", {songId});
    }

    // Zero from one of these counters shows that the service wasn't asked at all, which the stored
    // rows alone couldn't tell.
    std::size_t spotifySearches() const { return spotify_.requestsTo(kSpotifySearch).size(); }
    std::size_t musicBrainzSearches() const { return musicBrainz_.requestsTo(kMbRecording).size(); }
    std::size_t coverArtDownloads() const { return musicBrainz_.requestsTo(kCoverArtFront).size(); }

    std::vector<std::string> genresOfSong(const std::string& songId) {
        // Name and source joined and sorted by name, such as "oldies:spotify", so that a whole
        // list can be compared at once.
        return textsOf(
            "SELECT g.name || ':' || sg.source FROM song_genres sg JOIN genres g ON g.id = sg.genre_id "
            "WHERE sg.song_id = ? ORDER BY g.name",
            {songId});
    }
    std::vector<std::string> genresOfArtist(const std::string& artistName) {
        // Looks the artist up by name, since an artist created during a run gets an id the test
        // doesn't know beforehand.
        return textsOf(
            "SELECT g.name || ':' || ag.source FROM artist_genres ag JOIN genres g ON g.id = ag.genre_id "
            "JOIN artists a ON a.id = ag.artist_id WHERE a.name = ? ORDER BY g.name",
            {artistName});
    }
    std::string artistIdNamed(const std::string& name) {
        return textOf("SELECT id FROM artists WHERE name = ?", {name});
    }
    std::string songColumn(const std::string& column, const std::string& songId) {
        // The column name is pasted into the statement because a placeholder can't stand for a
        // column. An SQL NULL comes back as the text NULL and so can't be told from a cover stored
        // as that very word.
        return textOf("SELECT COALESCE(" + column + ", 'NULL') FROM songs WHERE id = ?", {songId});
    }

    testsupport::FakeHttpServer spotify_;
    testsupport::FakeHttpServer musicBrainz_;
    testsupport::FakePacing pacing_;
    // An interval of zero, so requests follow each other without waiting.
    net::IntervalLimiter noPacing_{std::chrono::nanoseconds(0)};
    testsupport::ManualClock clock_;
    jobs::JobStatusHub hub_;
    jobs::SingleRunGuard guard_;
};

}  // namespace auralcrate::jobs_testing
