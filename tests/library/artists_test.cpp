/*
 * Checks how artist credits become database rows: a credit text is split into names, names are
 * upserted as artists with their outside ids and genres, and songs are linked to them in order.
 * Album lookup, song genres and the batch read of a song's artists are covered too. The database
 * tests share a fixture that opens a new database file for each test, and they read the tables
 * back with plain SQL, so they pin stored rows as well as return values. Songs must be inserted
 * before they are linked, since foreign keys are enforced.
 */
#include "library/artists.h"

#include <gtest/gtest.h>

#include <memory>

#include "db/open.h"
#include "testsupport/captured_log.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::library {
namespace {

using Names = std::vector<std::string>;

// ---- parseArtists ---------------------------------------------------------

struct ParseCase {
    std::string text;
    Names names;
};

class ParseArtistsTest : public ::testing::TestWithParam<ParseCase> {};

// The comparison covers order as well as content: the first name matters, because linking makes
// the first artist of a list the primary one.
TEST_P(ParseArtistsTest, SplitsAtTheSeparatorsInOrder) {
    EXPECT_EQ(parseArtists(GetParam().text), GetParam().names);
}

// The cases pin these rules. Word separators need blanks around them, and a comma needs one after
// it, so "Alpha,Beta" stays one name, while "|" splits without any. The feat and ft forms match in
// small letters only, but x matches in both cases. Repeated names are dropped regardless of letter
// case, beyond ASCII too, and the first spelling wins: "ÄBBA, äbba & Äbba" gives just "ÄBBA".
// Names are trimmed, including the no-break space and the ideographic space, and empty pieces
// vanish, so " & " gives no names.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseArtistsTest,
    ::testing::Values(ParseCase{"", {}}, ParseCase{"Solo", {"Solo"}},
                      ParseCase{"Alpha feat. Beta & Gamma", {"Alpha", "Beta", "Gamma"}},
                      ParseCase{"Alpha feat Beta ft. Gamma ft Delta", {"Alpha", "Beta", "Gamma", "Delta"}},
                      ParseCase{"Alpha / Beta; Gamma, Delta|Epsilon",
                                {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}},
                      ParseCase{"Alpha x Beta X Gamma", {"Alpha", "Beta", "Gamma"}},
                      // " x " needs blanks on both sides; names that contain an x stay whole.
                      ParseCase{"Xander Phoenix, Max", {"Xander Phoenix", "Max"}},
                      ParseCase{"Alpha Feat. Beta", {"Alpha Feat. Beta"}},
                      ParseCase{"Alpha FT Beta", {"Alpha FT Beta"}}, ParseCase{"Alpha,Beta", {"Alpha,Beta"}},
                      ParseCase{"Artist, artist", {"Artist"}}, ParseCase{"ÄBBA, äbba & Äbba", {"ÄBBA"}},
                      ParseCase{"ẞeta, ßeta", {"ẞeta"}}, ParseCase{"  Alpha  &  Beta  ", {"Alpha", "Beta"}},
                      ParseCase{"Alpha | | Beta", {"Alpha", "Beta"}}, ParseCase{" & ", {}},
                      ParseCase{"\u00a0Alpha\u3000 & Beta", {"Alpha", "Beta"}}));

// ---- database helpers -----------------------------------------------------

class ArtistsDbTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends it and keeps the test body from running, so no test meets a null
    // database.
    void SetUp() override {
        auto opened = db::open(dir.file("auralcrate.db"));
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        database = std::move(*opened);
        // Drops whatever opening the database logged, so that tests can compare the whole log with
        // what they expect.
        log.clear();
    }

    // Inserts the smallest song row the tests need. The paths are derived from the id, so several
    // songs can be added without sharing one, and no file is created.
    void insertSong(const std::string& id) {
        auto inserted = database->exec(
            "INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, "
            "status) VALUES (?, 't', 'a', 'b', ?, ?, 1, 1, 'ready')",
            {id, "/in/" + id, "/out/" + id});
        ASSERT_TRUE(inserted.ok()) << inserted.error().message;
    }

    // Returns the first row of a query that must have one. A failed query or an empty result marks
    // the test as failed and gives a row without columns, so the missing result itself is not
    // dereferenced.
    db::Row row(const std::string& sql, const db::Params& params = {}) {
        auto result = database->queryRow(sql, params);
        EXPECT_TRUE(result.ok() && result->has_value()) << sql;
        return result.ok() && result->has_value() ? **result : db::Row({});
    }

    std::int64_t count(const std::string& sql, const db::Params& params = {}) {
        return row(sql, params).integer(0);
    }

    // "name:is_primary:position" of the song's links, by name.
    Names links(const std::string& songId) {
        // The inner join drops links without an artist. For the second of two artists the entry
        // reads "B:0:1": not primary, at position 1.
        auto rows = database->query(
            "SELECT a.name, sa.is_primary, sa.position FROM song_artists sa JOIN artists a ON a.id = "
            "sa.artist_id "
            "WHERE sa.song_id = ? ORDER BY a.name",
            {songId});
        Names out;
        for (const auto& r : rows->rows) {
            out.push_back(r.text(0) + ":" + r.text(1) + ":" + r.text(2));
        }
        return out;
    }

    // "genre:source" of an artist's or a song's genre links, by genre name.
    Names genreLinks(const std::string& table, const std::string& column, const std::string& ownerId) {
        // Table and column names cannot be bound as parameters, so they are joined into the text;
        // the owner's id is a value and is bound.
        auto rows = database->query("SELECT g.name, l.source FROM " + table +
                                        " l JOIN genres g ON g.id = l.genre_id WHERE l." + column +
                                        " = ? ORDER BY g.name",
                                    {ownerId});
        Names out;
        for (const auto& r : rows->rows) out.push_back(r.text(0) + ":" + r.text(1));
        return out;
    }

    // Members are destroyed in reverse order, so the database goes before the log and the
    // directory that holds its file. Keep the database last.
    testsupport::ScratchDir dir;
    testsupport::CapturedLog log;
    std::unique_ptr<db::Database> database;
};

// ---- upsertArtistWithIDs --------------------------------------------------

TEST_F(ArtistsDbTest, NewArtistStoresIdsAndOnlyNonBlankDescriptions) {
    // The fields are sort name, disambiguation, type and country. Two of them are blank, one as
    // spaces and one as the empty string, because both forms must count as missing.
    MusicBrainzSelectedArtist selected{"Beta, Alpha", "  ", "Person", ""};
    auto id = upsertArtistWithIDs(*database, "Alpha Beta", "", "mb-1", selected, {});
    ASSERT_TRUE(id.ok()) << id.error().message;
    // Asked again with the same blank fields: still nothing stored for them.
    id = upsertArtistWithIDs(*database, "Alpha Beta", "", "mb-1", selected, {});
    ASSERT_TRUE(id.ok()) << id.error().message;
    auto r =
        row("SELECT id, spotify_id, musicbrainz_id, musicbrainz_sort_name, musicbrainz_disambiguation, "
            "musicbrainz_type, musicbrainz_country, updated_at FROM artists WHERE name = 'Alpha Beta'");
    EXPECT_EQ(r.text(0), *id);
    EXPECT_EQ(r.optText(1), std::optional<std::string>(""));  // '' rather than NULL
    EXPECT_EQ(r.text(2), "mb-1");
    EXPECT_EQ(r.text(3), "Beta, Alpha");
    // The two spaces were treated as blank and left the column NULL, unlike the Spotify id above,
    // which is stored as an empty string.
    EXPECT_TRUE(r.isNull(4));
    EXPECT_EQ(r.text(5), "Person");
    EXPECT_TRUE(r.isNull(6));
    EXPECT_GT(r.integer(7), 0);
}

// Each call for the same name returns the same id and merges field by field: a value that is given
// replaces the stored one, an empty value leaves it alone.
TEST_F(ArtistsDbTest, LaterIdsUpdateTheExistingArtist) {
    auto first = upsertArtistWithIDs(*database, "Alpha", "sp-old", "mb-1",
                                     MusicBrainzSelectedArtist{"Alpha, The", "singer", "Person", "GB"}, {});
    ASSERT_TRUE(first.ok());
    // A new Spotify id overwrites; empty MusicBrainz fields keep the stored ones.
    auto second = upsertArtistWithIDs(*database, "Alpha", "sp-new", "mb-2",
                                      MusicBrainzSelectedArtist{"", "", "Group", ""}, {});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);
    // With no ids and no details the call is a plain lookup. The checks below show that it wiped
    // neither "sp-new" nor "mb-2".
    auto third = upsertArtistWithIDs(*database, "Alpha", "", "", std::nullopt, {});
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(*third, *first);
    auto r =
        row("SELECT spotify_id, musicbrainz_id, musicbrainz_sort_name, musicbrainz_disambiguation, "
            "musicbrainz_type, "
            "musicbrainz_country FROM artists WHERE name = 'Alpha'");
    EXPECT_EQ(r.text(0), "sp-new");
    EXPECT_EQ(r.text(1), "mb-2");
    EXPECT_EQ(r.text(2), "Alpha, The");
    EXPECT_EQ(r.text(3), "singer");
    // The second call gave only a type, so Person became Group, while the sort name,
    // disambiguation and country still come from the first call.
    EXPECT_EQ(r.text(4), "Group");
    EXPECT_EQ(r.text(5), "GB");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artists"), 1);
    // Names match exactly: another letter case is another artist.
    ASSERT_TRUE(upsertArtistWithIDs(*database, "alpha", "", "", std::nullopt, {}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM artists"), 2);
}

// A pair of ids as passed to the upsert, and the source that its genre links must then carry.
struct GenreSourceCase {
    std::string spotifyId;
    std::string musicBrainzId;
    std::string source;
};

// The database fixture is already a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class GenreSourceTest : public ArtistsDbTest, public ::testing::WithParamInterface<GenreSourceCase> {};

TEST_P(GenreSourceTest, ArtistGenresCarryTheSourceOfTheIds) {
    // The genre names are made canonical before they are stored: "Hip-Hop Music" becomes "hiphop",
    // "Dream Pop" becomes "dream pop", and the blank one is skipped.
    auto id = upsertArtistWithIDs(*database, "Alpha", GetParam().spotifyId, GetParam().musicBrainzId,
                                  std::nullopt, {"Hip-Hop Music", "   ", "Dream Pop"});
    ASSERT_TRUE(id.ok()) << id.error().message;
    const std::string& source = GetParam().source;
    EXPECT_EQ(genreLinks("artist_genres", "artist_id", *id),
              (Names{"dream pop:" + source, "hiphop:" + source}));
    // The mapping ran inside the same transaction.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM genre_top_map m JOIN genres g ON g.id = m.genre_id "
              "JOIN top_genres t ON t.id = m.top_genre_id WHERE g.name = 'hiphop' AND t.slug = 'hiphop'"),
        1);
}

// The source is musicbrainz only when there is a MusicBrainz id and no Spotify id. A Spotify id
// wins when both are given, and spotify is also the fallback when neither is.
INSTANTIATE_TEST_SUITE_P(Ids, GenreSourceTest,
                         ::testing::Values(GenreSourceCase{"", "mb-1", "musicbrainz"},
                                           GenreSourceCase{"sp-1", "mb-1", "spotify"},
                                           GenreSourceCase{"sp-1", "", "spotify"},
                                           GenreSourceCase{"", "", "spotify"}));

TEST_F(ArtistsDbTest, ExistingGenreLinkKeepsItsSource) {
    auto id = upsertArtistWithIDs(*database, "Alpha", "", "mb-1", std::nullopt, {"rock"});
    ASSERT_TRUE(id.ok());
    // "Rock" comes out as the genre "rock" that the first call linked. That link keeps musicbrainz
    // as its source, and only the new jazz link gets spotify. The genre row is reused too.
    ASSERT_TRUE(upsertArtistWithIDs(*database, "Alpha", "sp-1", "", std::nullopt, {"Rock", "jazz"}).ok());
    EXPECT_EQ(genreLinks("artist_genres", "artist_id", *id), (Names{"jazz:spotify", "rock:musicbrainz"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM genres WHERE name = 'rock'"), 1);
}

// ---- findOrCreateAlbum ----------------------------------------------------

TEST_F(ArtistsDbTest, SecondArtistMakesTheAlbumVariousArtists) {
    // Albums are looked up by name alone; the artist does not tell two albums apart. A different
    // artist for a known name therefore returns the same id and changes the stored artist.
    std::string id = findOrCreateAlbum(*database, "Greatest", "Alpha");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(findOrCreateAlbum(*database, "Greatest", "Alpha"), id);
    EXPECT_EQ(row("SELECT artist FROM albums WHERE id = ?", {id}).text(0), "Alpha");

    EXPECT_EQ(findOrCreateAlbum(*database, "Greatest", "Beta"), id);
    EXPECT_EQ(row("SELECT artist FROM albums WHERE id = ?", {id}).text(0), "Various Artists");
    EXPECT_EQ(findOrCreateAlbum(*database, "Greatest", "Gamma"), id);
    // The change is one-way: asking again with the first artist does not bring "Alpha" back.
    EXPECT_EQ(findOrCreateAlbum(*database, "Greatest", "Alpha"), id);
    EXPECT_EQ(row("SELECT artist FROM albums WHERE id = ?", {id}).text(0), "Various Artists");

    // Names match exactly, and the empty name is an album like any other.
    std::string other = findOrCreateAlbum(*database, "greatest", "Beta");
    std::string unnamed = findOrCreateAlbum(*database, "", "Beta");
    EXPECT_NE(other, id);
    EXPECT_FALSE(unnamed.empty());
    EXPECT_EQ(findOrCreateAlbum(*database, "", "Beta"), unnamed);
    // The three are "Greatest", "greatest" and the empty name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM albums"), 3);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ArtistsDbTest, AlbumThatCannotBeCreatedIsLoggedAndGivesEmptyId) {
    ASSERT_TRUE(
        database->execScript("DROP TABLE user_album_links; DROP TABLE album_flags; DROP TABLE albums").ok());
    // The function returns a plain string, so an empty id is the only sign of failure a caller
    // gets; the cause goes to the log.
    EXPECT_EQ(findOrCreateAlbum(*database, "Greatest", "Alpha"), "");
    EXPECT_EQ(log.lines(), Names{"findOrCreateAlbum: failed to create album: no such table: albums"});
}

// ---- linking --------------------------------------------------------------

TEST_F(ArtistsDbTest, LinksKeepOrderAndAddNewArtistsBesideOldOnes) {
    insertSong("s1");
    ASSERT_TRUE(linkSongToArtists(*database, "s1", {"A", "B"}).ok());
    EXPECT_EQ(links("s1"), (Names{"A:1:0", "B:0:1"}));
    // Linking the same list again succeeds and changes nothing, so a song can be processed twice.
    ASSERT_TRUE(linkSongToArtists(*database, "s1", {"A", "B"}).ok());
    EXPECT_EQ(links("s1"), (Names{"A:1:0", "B:0:1"}));
    // Positions and the primary mark are worked out per call, and older links stay. C is first in
    // its own list, so it becomes primary at position 0 beside A, and the song now has two primary
    // artists.
    ASSERT_TRUE(linkSongToArtists(*database, "s1", {"C"}).ok());
    EXPECT_EQ(links("s1"), (Names{"A:1:0", "B:0:1", "C:1:0"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM artists"), 3);
}

TEST_F(ArtistsDbTest, SpotifyLinksGiveIdsByPositionAndGenresToThePrimaryOnly) {
    insertSong("s1");
    // Ids are matched to names by index, and the id list may be shorter: C, at index 2, has none
    // and is stored with an empty Spotify id. The one genre goes to A, the first name.
    ASSERT_TRUE(
        linkSongToArtistsWithSpotify(*database, "s1", {"A", "B", "C"}, {"sp-a", "sp-b"}, {"indie rock"})
            .ok());
    EXPECT_EQ(links("s1"), (Names{"A:1:0", "B:0:1", "C:0:2"}));
    auto ids = database->query("SELECT name, spotify_id FROM artists ORDER BY name");
    ASSERT_EQ(ids->rows.size(), 3u);
    EXPECT_EQ(ids->rows[0].text(1), "sp-a");
    EXPECT_EQ(ids->rows[1].text(1), "sp-b");
    EXPECT_EQ(ids->rows[2].text(1), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artist_genres"), 1);
    EXPECT_EQ(
        genreLinks("artist_genres", "artist_id", row("SELECT id FROM artists WHERE name = 'A'").text(0)),
        Names{"indie rock:spotify"});
}

TEST_F(ArtistsDbTest, MusicBrainzLinksStoreTheCredits) {
    insertSong("s1");
    // Each credit holds a name, a MusicBrainz id, optional details and tags. The second has
    // neither details nor tags, which must not stop its link.
    std::vector<MbArtistCredit> credits = {
        {"Alpha", "mb-a", MusicBrainzSelectedArtist{"Alpha", "", "Person", "DE"}, {"rock"}},
        {"Beta", "mb-b", std::nullopt, {}}};
    // An empty song id or an empty credit list is a success that writes nothing. The count below
    // shows that not even the artists of the credits are created.
    ASSERT_TRUE(linkSongToArtistsWithMusicBrainz(*database, "", credits).ok());
    ASSERT_TRUE(linkSongToArtistsWithMusicBrainz(*database, "s1", {}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM artists"), 0);

    ASSERT_TRUE(linkSongToArtistsWithMusicBrainz(*database, "s1", credits).ok());
    EXPECT_EQ(links("s1"), (Names{"Alpha:1:0", "Beta:0:1"}));
    auto alpha = row("SELECT musicbrainz_id, musicbrainz_country FROM artists WHERE name = 'Alpha'");
    EXPECT_EQ(alpha.text(0), "mb-a");
    EXPECT_EQ(alpha.text(1), "DE");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artist_genres"), 0) << "tags are not genres here";
}

TEST_F(ArtistsDbTest, LinkFailuresNameTheStep) {
    // No such song: the link row breaks its foreign key; the artist stays.
    auto status = linkSongToArtists(*database, "missing-song", {"A", "B"});
    ASSERT_FALSE(status.ok());
    std::string artistId = row("SELECT id FROM artists WHERE name = 'A'").text(0);
    // The message names the song and the artist before the database's own text. The artist id is
    // generated, so the test has to read it back first.
    EXPECT_EQ(status.error().message,
              "link song missing-song to artist " + artistId + ": FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artists"), 1) << "the first failure ends the loop";

    insertSong("s1");
    // The trigger refuses one artist name, which makes the upsert fail instead of the link. A
    // exists already from the first half of the test and is linked before Beta is reached.
    ASSERT_TRUE(database
                    ->execScript("CREATE TRIGGER no_beta BEFORE INSERT ON artists WHEN NEW.name = 'Beta' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    auto upsert = linkSongToArtistsWithSpotify(*database, "s1", {"A", "Beta"}, {}, {});
    ASSERT_FALSE(upsert.ok());
    EXPECT_EQ(upsert.error().message, "upsert artist Beta: refused");
    // The list is not linked as one transaction: A's link survives the failure on Beta.
    EXPECT_EQ(links("s1"), Names{"A:1:0"});
}

// ---- upsertSongGenres -----------------------------------------------------

TEST_F(ArtistsDbTest, SongGenresAreCanonicalAndCarryTheSource) {
    insertSong("s1");
    insertSong("s2");
    // "Synth-Pop" becomes "synth pop", and the empty name is skipped. The word "music" was dropped
    // from "Hip-Hop Music" above, but a genre that consists of nothing else is kept. An empty
    // source is stored as spotify.
    ASSERT_TRUE(upsertSongGenres(*database, "s1", {"Synth-Pop", "", "  Music  "}, "").ok());
    ASSERT_TRUE(upsertSongGenres(*database, "s2", {"synth pop"}, "musicbrainz").ok());
    // No song id, or no genres, means nothing to do. The first call must return before it creates
    // the genre, which the last check confirms.
    ASSERT_TRUE(upsertSongGenres(*database, "", {"rock"}, "").ok());
    ASSERT_TRUE(upsertSongGenres(*database, "s1", {}, "").ok());
    EXPECT_EQ(genreLinks("song_genres", "song_id", "s1"), (Names{"music:spotify", "synth pop:spotify"}));
    EXPECT_EQ(genreLinks("song_genres", "song_id", "s2"), (Names{"synth pop:musicbrainz"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM genres WHERE name = 'rock'"), 0);
}

TEST_F(ArtistsDbTest, FailedSongGenresRollBackEverything) {
    // The link fails on its foreign key and takes the new genre row with it. This is stricter than
    // linking artists, where an artist created before the failure stays.
    auto status = upsertSongGenres(*database, "missing-song", {"newgenre"}, "spotify");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM genres WHERE name = 'newgenre'"), 0);
}

// ---- getSongArtistsBatch --------------------------------------------------

TEST_F(ArtistsDbTest, BatchReadListsPrimaryFirstThenByPosition) {
    insertSong("s1");
    insertSong("s2");
    insertSong("s3");
    ASSERT_TRUE(linkSongToArtists(*database, "s1", {"Alpha", "Beta", "Gamma"}).ok());
    ASSERT_TRUE(linkSongToArtists(*database, "s3", {"Gamma"}).ok());

    // s1 is asked for twice, s2 has no artists, and "nope" is no song. The result has two entries,
    // and the repeated id does not double the artists of s1. Songs without artists are absent, not
    // empty, so callers have to look before they read.
    auto batch = getSongArtistsBatch(*database, {"s1", "s2", "s3", "s1", "nope"});
    ASSERT_TRUE(batch.ok()) << batch.error().message;
    ASSERT_EQ(batch->size(), 2u);
    ASSERT_EQ(batch->count("s2"), 0u);
    const auto& s1 = batch->at("s1");
    ASSERT_EQ(s1.size(), 3u);
    // Comparing dumped text pins the key names and value types. The json type sorts object keys,
    // so the order is id, isPrimary, name whatever the order of the struct's fields.
    EXPECT_EQ(nlohmann::json(s1).dump(),
              nlohmann::json::array({{{"id", s1[0].id}, {"isPrimary", true}, {"name", "Alpha"}},
                                     {{"id", s1[1].id}, {"isPrimary", false}, {"name", "Beta"}},
                                     {{"id", s1[2].id}, {"isPrimary", false}, {"name", "Gamma"}}})
                  .dump());
    // Both songs refer to the same artist row, so Gamma has one id in the two lists.
    EXPECT_EQ(batch->at("s3").at(0).id, s1[2].id);
    EXPECT_EQ(R"({"id":"x","isPrimary":true,"name":"N"})",
              nlohmann::json(SongArtistRef{"x", "N", true}).dump());

    auto none = getSongArtistsBatch(*database, {});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST_F(ArtistsDbTest, BatchReadHandlesMoreIdsThanOneStatementTakes) {
    insertSong("s1");
    ASSERT_TRUE(linkSongToArtists(*database, "s1", {"Alpha"}).ok());
    std::vector<std::string> ids;
    // 40001 ids are more than the 32766 parameters that SQLite allows in a statement by default.
    // The song that exists comes last, so a read that covered only the first ids would miss it.
    for (int i = 0; i < 40000; ++i) ids.push_back("id-" + std::to_string(i));
    ids.push_back("s1");
    auto batch = getSongArtistsBatch(*database, ids);
    ASSERT_TRUE(batch.ok()) << batch.error().message;
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_EQ(batch->at("s1").at(0).name, "Alpha");
}

}  // namespace
}  // namespace auralcrate::library
