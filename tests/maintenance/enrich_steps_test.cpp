/*
 * Checks what a full enrichment run writes to the database, the album folder and the log for given
 * answers of the fake Spotify and MusicBrainz services. Each test inserts a song whose blank or
 * filled columns decide what is missing, registers the answers, runs the job and reads the rows
 * back. With both providers on, the Spotify step runs first, and what it stores decides what the
 * MusicBrainz step still adds. Answers must be registered before the run; a search without one
 * gives no hit.
 */
#include <filesystem>

#include "enrich_fixture.h"

namespace auralcrate::jobs_testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST_F(EnrichTest, SpotifyStepStoresCoverArtistsAndGenres) {
    // An empty cover path counts as missing, so the step downloads a cover into the album folder.
    insertSong(SongRow("s1").path(songPath("s1")).cover(""));
    answerSpotifyHit(R"("shoegaze","jazz")");

    ASSERT_TRUE(run(request("spotify", "missing", Spotify::On, MusicBrainz::On)).ok());

    auto cover = albumFolder() + "/cover.jpg";
    EXPECT_EQ(songColumn("cover_path", "s1"), cover);
    EXPECT_EQ(testsupport::readFile(cover), "spotify jpeg");
    EXPECT_EQ(textOf("SELECT spotify_id FROM artists WHERE name = 'Artist'"), "sp-artist-1");
    EXPECT_EQ(textOf("SELECT spotify_id FROM artists WHERE name = 'Guest'"), "sp-artist-2");
    // The song row points at the first credited artist, the same one that is marked primary in
    // song_artists.
    EXPECT_EQ(songColumn("artist_id", "s1"), artistIdNamed("Artist"));
    // Each text reads name:is_primary:position, so "Guest:0:1" is the second credit and not the
    // primary one.
    EXPECT_EQ(textsOf("SELECT a.name || ':' || sa.is_primary || ':' || sa.position FROM song_artists sa "
                      "JOIN artists a ON a.id = sa.artist_id WHERE sa.song_id = 's1' ORDER BY sa.position"),
              (Names{"Artist:1:0", "Guest:0:1"}));
    // The expected names are in alphabetical order, although the answer lists shoegaze first. The
    // suffix is the source of the link.
    EXPECT_EQ(genresOfSong("s1"), (Names{"jazz:spotify", "shoegaze:spotify"}));
    EXPECT_EQ(genresOfArtist("Artist"), (Names{"jazz:spotify", "shoegaze:spotify"}));
    // Nothing was learnt about the recording; the row's update writes a NULL id back as ''.
    EXPECT_EQ(songColumn("musicbrainz_recording_id", "s1"), "");

    EXPECT_EQ(hub_.getEnrichStatus().enriched, 1);
    // MusicBrainz is switched on here, yet provider "spotify" keeps the run from asking it.
    EXPECT_TRUE(musicBrainz_.requests().empty());
    EXPECT_EQ(spotify_.requestsTo(kSpotifySearch).at(0).header("Authorization"), "Bearer tok");
    // genres=1 although two genres were stored: the counter goes up once for the song, not once
    // per genre.
    EXPECT_TRUE(
        logged("Enrich: provider stats: spotify queries=1 hits=1 genres=1 covers=1 | "
               "musicbrainz queries=0 hits=0 covers=0"));
}

TEST_F(EnrichTest, AutoWithOnlyMusicBrainzStoresIdsArtistAlbumReleaseAndCover) {
    // The album row is needed because the release id is stored in two places, on the song and on
    // its album.
    exec("INSERT INTO albums (id, name, artist, created_at) VALUES ('al1', 'Album', 'Artist', 1)");
    insertSong(SongRow("s1").path(songPath("s1")).cover("").inAlbum("al1"));
    answerMusicBrainzHit();

    ASSERT_TRUE(run(request("auto", "missing", Spotify::Off, MusicBrainz::On)).ok());

    // The file extension follows the image that was served: a PNG here, while Spotify's JPEG
    // becomes cover.jpg.
    auto cover = albumFolder() + "/cover.png";
    EXPECT_EQ(songColumn("cover_path", "s1"), cover);
    EXPECT_EQ(testsupport::readFile(cover), "caa png");
    EXPECT_EQ(songColumn("musicbrainz_recording_id", "s1"), "rec-new");
    EXPECT_EQ(songColumn("musicbrainz_release_id", "s1"), "rel-new");
    EXPECT_EQ(textOf("SELECT musicbrainz_release_id FROM albums WHERE id = 'al1'"), "rel-new");
    // The three columns are joined with "|" so that one query checks them together; a NULL in one
    // of them would make the whole text NULL.
    EXPECT_EQ(textOf("SELECT musicbrainz_id || '|' || musicbrainz_sort_name || '|' || musicbrainz_country "
                     "FROM artists WHERE name = 'MB Artist'"),
              "mb-artist-1|Artist, MB|DE");
    EXPECT_EQ(songColumn("artist_id", "s1"), artistIdNamed("MB Artist"));
    // The song had no genres and Spotify found none: the credit's tags become artist genres.
    EXPECT_EQ(genresOfArtist("MB Artist"), (Names{"krautrock:musicbrainz"}));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM song_artists WHERE song_id = 's1'"), 1);

    EXPECT_TRUE(spotify_.requests().empty());
    EXPECT_TRUE(
        logged("Enrich: provider stats: spotify queries=0 hits=0 genres=0 covers=0 | "
               "musicbrainz queries=1 hits=1 covers=1"));
    EXPECT_TRUE(logged("Enrich: completed, enriched 1 songs"));
}

// One answer from Spotify and its effect on the MusicBrainz credit. spotifyGenres is the inside of
// a JSON list, so an empty string means an artist without genres.
struct TagCase {
    std::string name;
    std::string spotifyGenres;
    Names musicBrainzArtistGenres;
};

class EnrichTagTest : public EnrichTest, public ::testing::WithParamInterface<TagCase> {};

// Spotify goes first; MusicBrainz tags fill the artist's genres only when it found none.
TEST_P(EnrichTagTest, MusicBrainzTagsOnlyWhenSpotifyFoundNoGenres) {
    insertSong(SongRow("s1").path(songPath("s1")).cover(""));
    answerSpotifyHit(GetParam().spotifyGenres);
    answerMusicBrainzHit();

    ASSERT_TRUE(run(request("auto", "missing", Spotify::On, MusicBrainz::On)).ok());

    // The credit's tags would land on "MB Artist", not on Spotify's "Artist", so only this artist
    // shows whether they were used.
    EXPECT_EQ(genresOfArtist("MB Artist"), GetParam().musicBrainzArtistGenres);
    // Spotify's cover came first, so the Cover Art Archive is not asked.
    EXPECT_EQ(songColumn("cover_path", "s1"), albumFolder() + "/cover.jpg");
    EXPECT_EQ(coverArtDownloads(), 0u);
    // The artist id from the Spotify step wins over the credit's.
    EXPECT_EQ(songColumn("artist_id", "s1"), artistIdNamed("Artist"));
    EXPECT_EQ(songColumn("musicbrainz_recording_id", "s1"), "rec-new");
}

// With "jazz" from Spotify the credited artist gets no genres; with none from Spotify it gets
// krautrock from the MusicBrainz tags.
INSTANTIATE_TEST_SUITE_P(Genres, EnrichTagTest,
                         ::testing::Values(TagCase{"SpotifyGenres", R"("jazz")", {}},
                                           TagCase{"NoSpotifyGenres", "", {"krautrock:musicbrainz"}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(EnrichTest, AllModeTakesSpotifysCoverButAsksTheCoverArtArchiveOnlyForMissingCovers) {
    // A cover file that really exists, so the new cover path below can only come from the "all"
    // mode and not from a missing file.
    auto oldCover = existingCover("cover.webp");
    insertSong(SongRow("s1").path(songPath("s1")).cover(oldCover).recording("rec-old").release("rel-old"));
    giveSongGenre("s1");
    answerSpotifyHit(R"("jazz")");
    answerMusicBrainzHit();

    ASSERT_TRUE(run(request("auto", "all", Spotify::On, MusicBrainz::On)).ok());

    EXPECT_EQ(songColumn("cover_path", "s1"), albumFolder() + "/cover.jpg");
    // The Spotify step has already left the song with a cover, so the archive has nothing to fill
    // in.
    EXPECT_EQ(coverArtDownloads(), 0u);
    EXPECT_EQ(songColumn("musicbrainz_recording_id", "s1"), "rec-new");
    EXPECT_EQ(songColumn("musicbrainz_release_id", "s1"), "rel-new");
    // In "all" mode Spotify's genres are linked even though the song had some.
    EXPECT_EQ(genresOfSong("s1"), (Names{"jazz:spotify", "oldies:spotify"}));
}

TEST_F(EnrichTest, MusicBrainzReplacesACoverWhoseFileIsGone) {
    // The path is set but no such file exists, which counts as a missing cover. Both ids and a
    // genre are present, so the cover is the only gap that can bring this song into a "missing"
    // run.
    insertSong(
        SongRow("s1").path(songPath("s1")).cover(albumFolder() + "/deleted.jpg").recording("r").release("l"));
    giveSongGenre("s1");
    answerMusicBrainzHit();

    ASSERT_TRUE(run(request("musicbrainz", "missing", Spotify::On, MusicBrainz::On)).ok());

    EXPECT_EQ(songColumn("cover_path", "s1"), albumFolder() + "/cover.png");
    EXPECT_EQ(coverArtDownloads(), 1u);
    EXPECT_TRUE(spotify_.requests().empty());
    // Stored ids are not replaced in "missing" mode.
    EXPECT_EQ(songColumn("musicbrainz_recording_id", "s1"), "r");
    EXPECT_EQ(songColumn("musicbrainz_release_id", "s1"), "l");
}

TEST_F(EnrichTest, MissingModeFillsOnlyBlankIds) {
    auto cover = existingCover();
    // The release id is the only blank column. The search answers with both ids, and just rel-new
    // may be written, while rec-keep stays.
    insertSong(
        SongRow("kept").path(songPath("kept")).cover(cover).recording("rec-keep").release(std::nullopt));
    giveSongGenre("kept");
    answerMusicBrainzHit();

    ASSERT_TRUE(run(request("auto", "missing", Spotify::Off, MusicBrainz::On)).ok());
    EXPECT_EQ(songColumn("musicbrainz_recording_id", "kept"), "rec-keep");
    EXPECT_EQ(songColumn("musicbrainz_release_id", "kept"), "rel-new");
    EXPECT_EQ(songColumn("cover_path", "kept"), cover);
    EXPECT_EQ(coverArtDownloads(), 0u);
}

TEST_F(EnrichTest, AllModeWithoutAResultKeepsTheStoredValues) {
    auto cover = existingCover();
    // No answer is registered, so the search finds nothing. Even in "all" mode an empty outcome
    // must not clear the release id or the cover.
    insertSong(SongRow("s1").path(songPath("s1")).cover(cover).recording(std::nullopt).release("rel-old"));
    giveSongGenre("s1");

    ASSERT_TRUE(run(request("musicbrainz", "all", Spotify::Off, MusicBrainz::On)).ok());
    EXPECT_EQ(musicBrainzSearches(), 1u);
    EXPECT_EQ(songColumn("musicbrainz_release_id", "s1"), "rel-old");
    EXPECT_EQ(songColumn("cover_path", "s1"), cover);
    EXPECT_EQ(hub_.getEnrichStatus().enriched, 0);
}

TEST_F(EnrichTest, GarbageFromTheServicesIsLoggedAndTheRunGoesOn) {
    insertSong(SongRow("s1").titled("First").path(songPath("s1")).cover(""));
    insertSong(SongRow("s2").titled("Second").path(songPath("s2")).cover(""));
    // Both bodies arrive with status 200, so the failure arises in decoding and not in the HTTP
    // exchange. The first is not JSON at all, the second lacks its closing brace.
    spotify_.answer(kSpotifySearch, FakeResponse::json(200, "<html>not json"));
    musicBrainz_.answer(kMbRecording, FakeResponse::json(200, "{\"recordings\": 7"));

    ASSERT_TRUE(run(request("auto", "missing", Spotify::On, MusicBrainz::On)).ok());

    // One line per title and service shows that a bad answer ends neither the MusicBrainz step of
    // the same song nor the work on the next song.
    for (const char* title : {"First", "Second"}) {
        EXPECT_EQ(
            loggedStartingWith(std::string("Enrich: Spotify search failed for Artist - ") + title + ": ")
                .size(),
            1u);
        EXPECT_EQ(
            loggedStartingWith(std::string("Enrich: MusicBrainz search failed for Artist - ") + title + ": ")
                .size(),
            1u);
    }
    EXPECT_EQ(songColumn("cover_path", "s1"), "");
    // NULL shows that the row was not updated, since an update would have written the blank id
    // back as ''.
    EXPECT_EQ(songColumn("musicbrainz_recording_id", "s2"), "NULL");
    auto status = hub_.getEnrichStatus();
    EXPECT_EQ(status.processed, 2);
    EXPECT_EQ(status.enriched, 0);
    EXPECT_EQ(status.currentSong, "Complete");
}

TEST_F(EnrichTest, SongWithoutAudioPathGetsNoCoverFileAnywhere) {
    insertSong(SongRow("s1").path("placeholder"));
    // The path is emptied by SQL after the insert, which leaves the song without a folder for its
    // cover.
    exec("UPDATE songs SET processed_path = '', cover_path = '' WHERE id = 's1'");
    answerSpotifyHit(R"("jazz")");

    ASSERT_TRUE(run(request("spotify", "missing", Spotify::On, MusicBrainz::Off)).ok());

    EXPECT_TRUE(
        logged("Enrich: failed to download cover for Artist - Title: processed path missing for song"));
    // The missing path is noticed before the image is requested, so nothing is downloaded in vain.
    EXPECT_TRUE(spotify_.requestsTo(kSpotifyImage).empty());
    // With an empty folder, a relative "cover.jpg" would end up in the working directory of the
    // process.
    EXPECT_FALSE(fs::exists("cover.jpg"));
    // What needs no folder is still stored.
    EXPECT_EQ(genresOfSong("s1"), (Names{"jazz:spotify"}));
    EXPECT_EQ(songColumn("artist_id", "s1"), artistIdNamed("Artist"));
}

}  // namespace
}  // namespace auralcrate::jobs_testing
