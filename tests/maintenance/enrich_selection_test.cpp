/*
 * Checks which songs an enrichment run picks for each provider and mode. A small library holds
 * songs named after the one thing they lack; the run is made against services that find nothing,
 * and the titles in the search requests show which songs were picked. The status total and the log
 * must agree with that set. A separate test covers the rule for when a cover counts as missing.
 */
#include <set>

#include "enrich_fixture.h"
#include "maintenance/enrich_selection.h"

namespace auralcrate::jobs_testing {
namespace {

using Titles = std::set<std::string>;

// One combination of provider and mode with the titles it should pick; the name becomes part of
// the test's name.
struct SelectionCase {
    std::string name;
    std::string provider;
    std::string mode;
    Titles selected;
};

class EnrichSelectionTest : public EnrichTest, public ::testing::WithParamInterface<SelectionCase> {
protected:
    // Songs named after what they lack; each title appears in the searches made for it.
    void addLibrary() {
        auto cover = existingCover();
        // An artist with a genre of its own, linked below to a song that has none.
        exec("INSERT INTO artists (id, name, updated_at) VALUES ('ar-g', 'Tagged', 1)");
        exec("INSERT INTO genres (id, name) VALUES ('g-a', 'ambient')");
        exec("INSERT INTO artist_genres (artist_id, genre_id, source) VALUES ('ar-g', 'g-a', 'spotify')");
        auto add = [&](const std::string& title, std::optional<std::string> songCover,
                       std::optional<std::string> rec, std::optional<std::string> rel, bool songGenre,
                       const std::string& status = "ready") {
            insertSong(SongRow(title)
                           .titled(title)
                           .path(songPath(title))
                           .cover(songCover)
                           .recording(rec)
                           .release(rel)
                           .withStatus(status));
            if (songGenre) giveSongGenre(title);
        };
        // Lacks nothing, so it is picked in the "all" modes and in no "missing" one.
        add("complete", cover, "rec", "rel", true);
        // A blank recording id and no release id. These matter for musicbrainz and auto but not
        // for spotify, so this song is the one difference between the two "missing" sets.
        add("idsblank", cover, "  ", std::nullopt, true);
        // The word NULL stored as text counts as no cover, in any mix of case and with blanks
        // around it, as the next song shows.
        add("upper", "NULL", "rec", "rel", true);
        add("mixed", " nUlL ", "rec", "rel", true);
        add("coverless", "", "rec", "rel", true);
        // A NULL in a text column makes the row unreadable: it is skipped, whatever it lacks.
        add("nullcover", std::nullopt, std::nullopt, std::nullopt, false);
        // The path is filled in, but no such file is ever written, which also counts as a missing
        // cover.
        add("gone", albumFolder() + "/deleted.jpg", "rec", "rel", true);
        // No genre on the song itself, but its artist has one, which is enough: it isn't picked in
        // the "missing" modes.
        add("artistgenres", cover, "rec", "rel", false);
        exec(
            "INSERT INTO song_artists (song_id, artist_id, is_primary, position) VALUES ('artistgenres', "
            "'ar-g', 1, 0)");
        add("nogenres", cover, "rec", "rel", false);
        // Lacks everything but isn't ready, so even the "all" modes leave it out.
        add("unready", std::nullopt, std::nullopt, std::nullopt, false, "pending");
    }

    // The titles that reached the service of the provider under test.
    Titles searchedTitles(const std::string& provider) {
        const auto& server = provider == "spotify" ? spotify_ : musicBrainz_;
        const char* path = provider == "spotify" ? kSpotifySearch : kMbRecording;
        Titles titles;
        for (const auto& r : server.requestsTo(path)) {
            // A title added to the library must be listed here too, or its searches go unnoticed.
            for (const char* t : {"complete", "idsblank", "upper", "mixed", "coverless", "gone",
                                  "artistgenres", "nogenres", "unready", "nullcover"}) {
                // The query is still percent-encoded: %22 is a quotation mark and %3A a colon. The
                // first form needs the title in quotes; the second has no closing mark, so no
                // title may be the beginning of another one.
                if (r.query.find(std::string("%22") + t + "%22") != std::string::npos ||
                    r.query.find(std::string("track%3A") + t) != std::string::npos)
                    titles.insert(t);
            }
        }
        return titles;
    }
};

TEST_P(EnrichSelectionTest, PicksTheSongsThatLackWhatTheProviderCanGive) {
    const auto& p = GetParam();
    addLibrary();
    // The selection under test, not the steps: every service finds nothing.
    ASSERT_TRUE(run(request(p.provider, p.mode, Spotify::On, MusicBrainz::On)).ok());

    // The auto provider is checked at the Spotify server, which is switched on here and so
    // receives the searches for the songs picked.
    auto probe = p.provider == "musicbrainz" ? "musicbrainz" : "spotify";
    EXPECT_EQ(searchedTitles(probe), p.selected);
    // The total counts songs, so it equals the size of the set even if a song is searched for more
    // than once.
    EXPECT_EQ(hub_.getEnrichStatus().total, static_cast<std::int64_t>(p.selected.size()));
    EXPECT_TRUE(logged("Enrich: found " + std::to_string(p.selected.size()) +
                       " songs to enrich (provider=" + p.provider + " mode=" + p.mode + ")"));
    // Logged for nullcover in every mode: the row fails while being read, before what it lacks
    // could matter.
    EXPECT_TRUE(
        logged("Enrich: failed to scan song: sql: Scan error on column index 5, name \"cover_path\": "
               "converting NULL to string is unsupported"));
    // MusicBrainz is enabled in the request, yet the choice of spotify keeps it from being asked.
    if (p.provider == "spotify") {
        EXPECT_TRUE(musicBrainz_.requests().empty());
    }
}

// artistgenres, complete and idsblank are absent: their covers exist, and a genre is there on the
// song or its artist.
const Titles kMissingForSpotify = {"upper", "mixed", "coverless", "gone", "nogenres"};
const Titles kMissingForMusicBrainz = {"idsblank", "upper", "mixed", "coverless", "gone", "nogenres"};
// The ready songs whose rows can be read; nullcover and unready are missing from it.
const Titles kAllReady = {"complete",  "idsblank", "upper",        "mixed",
                          "coverless", "gone",     "artistgenres", "nogenres"};

// The test framework requires these names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Providers, EnrichSelectionTest,
    ::testing::Values(SelectionCase{"SpotifyMissing", "spotify", "missing", kMissingForSpotify},
                      SelectionCase{"AutoMissing", "auto", "missing", kMissingForMusicBrainz},
                      SelectionCase{"MusicBrainzMissing", "musicbrainz", "missing", kMissingForMusicBrainz},
                      SelectionCase{"SpotifyAll", "spotify", "all", kAllReady},
                      SelectionCase{"MusicBrainzAll", "musicbrainz", "all", kAllReady}),
    [](const auto& info) { return info.param.name; });

TEST_F(EnrichTest, CoverIsMissingWhenBlankNullOrNotAFileThere) {
    auto cover = existingCover();
    EXPECT_FALSE(maintenance::isCoverMissing(cover));
    // Blanks around a path are ignored before the file is looked for.
    EXPECT_FALSE(maintenance::isCoverMissing(" " + cover + "\t"));
    for (const std::string& path :
         std::vector<std::string>{"", "   ", "null", "NULL", "Null", albumFolder() + "/none.jpg"})
        EXPECT_TRUE(maintenance::isCoverMissing(path)) << path;
}

}  // namespace
}  // namespace auralcrate::jobs_testing
