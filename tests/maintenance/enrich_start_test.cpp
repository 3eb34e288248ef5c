/*
 * Starts the enrichment job against fake Spotify and MusicBrainz services and checks how a run
 * begins, reports and ends. Each test inserts rows, calls run with a request, then reads the
 * status hub, the single-run guard, the log and the requests the fakes received. Rows go in before
 * the run, since the job takes its songs from the database. A refused start must leave hub and
 * guard as they were, while a run that fails later reports its error in both the result and the
 * status.
 */
#include "enrich_fixture.h"

namespace auralcrate::jobs_testing {
namespace {

// One refused start: the arguments of the request and the exact message expected back. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Refusal {
    std::string name;
    std::string provider;
    std::string mode;
    Spotify spotify;
    MusicBrainz musicBrainz;
    std::string error;
};

class EnrichRefusalTest : public EnrichTest, public ::testing::WithParamInterface<Refusal> {};

// A refused start runs nothing, leaves the status as it was and frees the guard.
TEST_P(EnrichRefusalTest, RefusesBeforeTouchingAnything) {
    const auto& p = GetParam();
    // The same row is searched in the tests below, so the empty request lists come from the
    // refusal and not from a lack of work.
    insertSong(SongRow("s1").path(songPath("s1")));

    auto started = run(request(p.provider, p.mode, p.spotify, p.musicBrainz));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message, p.error);
    EXPECT_EQ(started.error().kind, ErrorKind::Invalid);
    // Empty means no run has written to the hub: a finished run leaves "Complete" and a failed one
    // "Error: ...".
    EXPECT_EQ(hub_.getEnrichStatus().currentSong, "");
    EXPECT_TRUE(spotify_.requests().empty());
    EXPECT_TRUE(musicBrainz_.requests().empty());
    EXPECT_FALSE(guard_.running());
}

// Both mode cases switch everything on, so only the word can be at fault. Naming one provider does
// not fall back to the other: "spotify" is refused although MusicBrainz is on, and the reverse. An
// empty provider is refused only when both are off.
INSTANTIATE_TEST_SUITE_P(Starts, EnrichRefusalTest,
                         ::testing::Values(Refusal{"ModeWordsAreExact", "auto", "ALL", Spotify::On,
                                                   MusicBrainz::On, R"(invalid mode "ALL")"},
                                           Refusal{"ModeIsQuoted", "auto", "a\"b", Spotify::On,
                                                   MusicBrainz::On, R"(invalid mode "a\"b")"},
                                           Refusal{"UnknownProvider", "lastfm", "missing", Spotify::On,
                                                   MusicBrainz::On, R"(invalid provider "lastfm")"},
                                           Refusal{"SpotifyWithoutCredentials", "spotify", "", Spotify::Off,
                                                   MusicBrainz::On, "spotify client not configured"},
                                           Refusal{"MusicBrainzDisabled", "musicbrainz", "", Spotify::On,
                                                   MusicBrainz::Off, "musicbrainz integration not enabled"},
                                           Refusal{"NothingEnabled", "", "", Spotify::Off, MusicBrainz::Off,
                                                   "no enrichment providers configured/enabled"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(EnrichTest, SecondRunIsRefusedWhileTheGuardIsTaken) {
    insertSong(SongRow("s1").path(songPath("s1")));
    auto hold = guard_.tryAcquire();
    ASSERT_TRUE(hold.has_value());

    auto refused = run(request("auto", "missing", Spotify::Off, MusicBrainz::On));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "enrichment already running");
    EXPECT_EQ(refused.error().kind, ErrorKind::Conflict);
    EXPECT_EQ(hub_.getEnrichStatus().currentSong, "");
    EXPECT_TRUE(musicBrainz_.requests().empty());

    // The route's own hold runs the job and is released at its end.
    ASSERT_TRUE(maintenance::enrichExistingSongs(
                    context(), request("auto", "missing", Spotify::Off, MusicBrainz::On), std::move(hold))
                    .ok());
    // One search proves that the song was eligible, so the empty list above was due to the held
    // guard.
    EXPECT_EQ(musicBrainzSearches(), 1u);
    EXPECT_FALSE(guard_.running());
}

TEST_F(EnrichTest, EmptyProviderAndModeMeanAutoAndMissing) {
    insertSong(SongRow("s1").path(songPath("s1")));
    ASSERT_TRUE(run(request("", "", Spotify::Off, MusicBrainz::On)).ok());

    auto status = hub_.getEnrichStatus();
    EXPECT_EQ(status.provider, "auto");
    EXPECT_EQ(status.mode, "missing");
    EXPECT_EQ(status.total, 1);
    // No answer is registered for the search, so the song counts as processed but not enriched,
    // and the statistics show one query and no hit.
    EXPECT_EQ(status.processed, 1);
    EXPECT_EQ(status.enriched, 0);
    EXPECT_EQ(status.currentSong, "Complete");
    EXPECT_FALSE(status.running);
    EXPECT_TRUE(logged("Enrich: found 1 songs to enrich (provider=auto mode=missing)"));
    EXPECT_TRUE(logged("Enrich: completed, enriched 0 songs"));
    EXPECT_TRUE(
        logged("Enrich: provider stats: spotify queries=0 hits=0 genres=0 covers=0 | "
               "musicbrainz queries=1 hits=0 covers=0"));
    // The user agent of the run reaches the service.
    EXPECT_EQ(musicBrainz_.requestsTo(kMbRecording).at(0).header("User-Agent"), "AuralCrate/test");
}

TEST_F(EnrichTest, ProgressIsLoggedEveryTenSongs) {
    // 25 is not a multiple of ten: lines appear at 10 and 20, and the last five songs show only in
    // the status.
    for (int i = 0; i < 25; ++i)
        insertSong(SongRow("s" + std::to_string(i)).path(songPath("s" + std::to_string(i))));
    ASSERT_TRUE(run(request("musicbrainz", "all", Spotify::Off, MusicBrainz::On)).ok());
    EXPECT_EQ(loggedStartingWith("Enrich: processed "),
              (std::vector<std::string>{"Enrich: processed 10/25 songs", "Enrich: processed 20/25 songs"}));
    EXPECT_EQ(hub_.getEnrichStatus().processed, 25);
}

TEST_F(EnrichTest, FailedSongQueryEndsTheRunWithItsError) {
    // The work list query reads this table too, so dropping it fails the run before any song is
    // handled.
    exec("DROP TABLE song_genres");
    auto failed = run(request("auto", "missing", Spotify::Off, MusicBrainz::On));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "query songs: no such table: song_genres");
    auto status = hub_.getEnrichStatus();
    // The status carries the bare database error, the returned message the same text behind "query
    // songs: ".
    EXPECT_EQ(status.currentSong, "Error: no such table: song_genres");
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(guard_.running());
}

}  // namespace
}  // namespace auralcrate::jobs_testing
