// The administrator's genre and metadata edits of one song.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/admin_fixture.h"
#include "testsupport/catalogue_rows.h"

namespace auralcrate::api::fixtures {
namespace {

using nlohmann::json;
using testsupport::SongRow;

// Sends edits through the fixture's router, then reads the tables back with SQL, so a test checks
// what was stored as well as what was answered. The readers flatten each row to one short text,
// which lets a whole song be compared with a single literal.
class SongEditTest : public AdminTest {
protected:
    // Takes the body as raw text, so a test can also send something that is not JSON.
    http::Response setGenres(const std::string& songId, const std::string& bodyText) {
        return adminPost("/api/admin/songs/" + songId + "/genres", bodyText);
    }
    // Takes a parsed JSON value, so the body sent here is well formed; a raw text has to go
    // through adminPost.
    http::Response setMetadata(const std::string& songId, const json& edit) {
        return adminPost("/api/admin/songs/" + songId + "/metadata", edit.dump());
    }
    // The song's genre links as "name/source", in the order they were written.
    std::vector<std::string> genreLinks(const std::string& songId) {
        // Ordering by rowid shows the order of insertion. Where the expected list is alphabetical,
        // that order comes from the route and not from this query.
        auto rows = db->query(
            "SELECT g.name || '/' || sg.source FROM song_genres sg JOIN genres g ON g.id = sg.genre_id "
            "WHERE sg.song_id = ? ORDER BY sg.rowid",
            {songId});
        std::vector<std::string> out;
        for (const auto& row : rows->rows) out.push_back(row.text(0));
        return out;
    }
    // The song's texts and links: title|artist|album|album name via album_id|artist name via artist_id.
    std::string songView(const std::string& songId) {
        // Joining text with NULL gives NULL in SQL, so a missing album or artist row must become
        // '-' or the whole line would be lost. The left joins keep a song that has neither link. A
        // song without an album row reads "Song|A feat. B|Old|-|A".
        auto row = db->queryRow(
            "SELECT s.title || '|' || s.artist || '|' || s.album || '|' || COALESCE(al.name, '-') || '|' || "
            "COALESCE(ar.name, '-') FROM songs s LEFT JOIN albums al ON al.id = s.album_id "
            "LEFT JOIN artists ar ON ar.id = s.artist_id WHERE s.id = ?",
            {songId});
        // A failed query and an unknown song both give the empty text, which matches no expected
        // view.
        return row && row->has_value() ? (*row)->text(0) : "";
    }
    // The song's artist links as "name:primary:position", in position order.
    std::vector<std::string> artistLinks(const std::string& songId) {
        // The primary flag prints as 1 or 0, so "A:1:0" is the primary artist at position 0 and
        // "B:0:1" a further one at position 1.
        auto rows = db->query(
            "SELECT a.name || ':' || sa.is_primary || ':' || sa.position FROM song_artists sa "
            "JOIN artists a ON a.id = sa.artist_id WHERE sa.song_id = ? ORDER BY sa.position",
            {songId});
        std::vector<std::string> out;
        for (const auto& row : rows->rows) out.push_back(row.text(0));
        return out;
    }
    using Names = std::vector<std::string>;
};

TEST_F(SongEditTest, GenresReplaceAllLinksWithCanonicalAdminOnes) {
    testsupport::insertSong(*db, SongRow("s1"));
    testsupport::linkSongGenre(*db, "s1", "jazz");
    // Gives the old link another source than 'admin', to show that an edit also removes links the
    // administrator did not make.
    ASSERT_TRUE(db->exec("UPDATE song_genres SET source = 'spotify'").ok());

    // Both spellings reduce to "hiphop" and the blank name is dropped, so three entries leave one
    // link.
    auto reply = setGenres("s1", R"({"genres":["Hip-Hop","hip hop"," "]})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(body(reply), json::parse(R"({"success":true})"));
    EXPECT_EQ(genreLinks("s1"), Names{"hiphop/admin"});
    // Mapped onto its top genre inside the same transaction.
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM genre_top_map m JOIN genres g ON g.id = m.genre_id "
               "JOIN top_genres t ON t.id = m.top_genre_id WHERE g.name = 'hiphop' AND t.slug = 'hiphop'"),
        1);

    // Four names with "rock" twice give three links, written in alphabetical order whatever the
    // order of the request. The hiphop link of the first edit is gone as well, since each edit
    // replaces the whole set.
    ASSERT_EQ(setGenres("s1", R"({"genres":["rock","Ambient","jazz","rock"]})").status, 200);
    EXPECT_EQ(genreLinks("s1"), (Names{"ambient/admin", "jazz/admin", "rock/admin"}));
}

// The cases pin the order of the checks: the shape of the body, then whether a usable name is
// left, then whether the song exists. An unknown song with only an empty name therefore gets 400
// and not 404, and a null among blank names makes the body invalid instead of being skipped.
TEST_F(SongEditTest, GenreRefusalsInTheirOrder) {
    testsupport::insertSong(*db, SongRow("s1"));
    struct Case {
        std::string songId;
        std::string body;
        int status;
        std::string error;
    } cases[] = {
        {"unknown", R"({"genres":[""]})", 400, "at least one genre is required"},
        {"s1", R"({"genres":[" ", "\t", null]})", 400, "invalid body"},
        {"s1", R"({"genres":[" ", "\t"]})", 400, "at least one genre is required"},
        {"s1", R"({})", 400, "at least one genre is required"},
        {"s1", R"({"genres":"rock"})", 400, "invalid body"},
        {"s1", R"({"genres":[1]})", 400, "invalid body"},
        {"s1", "not json", 400, "invalid body"},
        {"unknown", R"({"genres":["rock"]})", 404, "song not found"},
    };
    for (const auto& c : cases) {
        auto reply = setGenres(c.songId, c.body);
        EXPECT_EQ(reply.status, c.status) << c.body;
        EXPECT_EQ(body(reply), error(c.error)) << c.body;
    }
    // The last case names a valid genre for an unknown song, so this also shows that no genre row
    // outlives a 404.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM genres"), 0);
}

TEST_F(SongEditTest, AFailedGenreLinkChangesNothing) {
    testsupport::insertSong(*db, SongRow("s1"));
    testsupport::linkSongGenre(*db, "s1", "jazz");
    // The trigger refuses only the link to "rock". Links are written alphabetically, so "ambient"
    // is already linked when the failure comes, and the edit has real work to undo.
    ASSERT_TRUE(db->execScript("CREATE TRIGGER refuse_rock BEFORE INSERT ON song_genres "
                               "WHEN (SELECT name FROM genres WHERE id = NEW.genre_id) = 'rock' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .ok());
    auto reply = setGenres("s1", R"({"genres":["ambient","rock"]})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("failed to link genres"));
    EXPECT_EQ(genreLinks("s1"), Names{"jazz/admin"});
    // The genre rows themselves belong to the same transaction, so they go together with the
    // links.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM genres WHERE name IN ('ambient', 'rock')"), 0);
}

// A song credited "A feat. B", linked to both, on the album "Old".
class MetadataEditTest : public SongEditTest {
protected:
    // "Old" is only a text on the song at first, with no album link behind it. Artist C is not
    // credited on the song but owns the album "Xenon", so a switch to that album shows up in the
    // artist columns too.
    MetadataEditTest() {
        testsupport::insertSong(*db,
                                SongRow("s1").withTitle("Song").withArtist("A feat. B").withAlbum("Old"));
        testsupport::insertArtist(*db, "ar-a", "A");
        testsupport::insertArtist(*db, "ar-b", "B");
        testsupport::insertArtist(*db, "ar-c", "C");
        testsupport::linkSongArtist(*db, "s1", "ar-a", true, 0);
        testsupport::linkSongArtist(*db, "s1", "ar-b", false, 1);
        // The primary artist is held twice, in song_artists and in songs.artist_id, and songView
        // reads the second. EXPECT is used because the ASSERT macros return from the function,
        // which a constructor does not allow.
        EXPECT_TRUE(db->exec("UPDATE songs SET artist_id = 'ar-a' WHERE id = 's1'").ok());
        testsupport::insertAlbum(*db, "al-x", "Xenon", "C");
    }
};

// The cases run one after another on the same song, and each starts from the result of the one
// before. The title stays "New" from the second case on, and "Fresh" is still the album in the
// last one, so moving a case changes what the others must expect.
TEST_F(MetadataEditTest, EditsAndTheirPrecedence) {
    struct Case {
        const char* name;
        json edit;
        std::string view;  // title|artist|album|album row|artist row
        Names links;
    } cases[] = {
        {"empty body keeps the texts and links, finds the album by name",
         json::object(),
         "Song|A feat. B|Old|Old|A",
         {"A:1:0", "B:0:1"}},
        {"title only keeps the credited artists",
         {{"title", "  New  "}},
         "New|A feat. B|Old|Old|A",
         {"A:1:0", "B:0:1"}},
        {"album by id brings its artist", {{"albumId", "al-x"}}, "New|C|Xenon|Xenon|C", {"C:1:0"}},
        {"album by id with an artist id keeps the album's artist",
         {{"albumId", "al-x"}, {"artistId", "ar-b"}},
         "New|C|Xenon|Xenon|C",
         {"C:1:0"}},
        {"album by id with a typed artist keeps the album's artist",
         {{"albumId", "al-x"}, {"artistName", "D & E"}},
         "New|C|Xenon|Xenon|C",
         {"C:1:0"}},
        {"typed names create what is missing",
         {{"artistName", "F ft. A"}, {"albumName", "Fresh"}},
         "New|F ft. A|Fresh|Fresh|F ft. A",
         {"F ft. A:1:0"}},
        {"a text with feat. is one artist",
         {{"artistName", "X feat. Y"}},
         "New|X feat. Y|Fresh|Fresh|X feat. Y",
         {"X feat. Y:1:0"}},
    };
    for (const auto& c : cases) {
        auto reply = setMetadata("s1", c.edit);
        // Stops at the first refused edit, because the later expectations build on it.
        ASSERT_EQ(reply.status, 200) << c.name << ": " << reply.body;
        EXPECT_EQ(body(reply), json::parse(R"({"success":true})"));
        EXPECT_EQ(songView("s1"), c.view) << c.name;
        EXPECT_EQ(artistLinks("s1"), c.links) << c.name;
    }
    // "D & E" was sent together with an album id and must not be created at all. The other names
    // are pieces of credited texts, which are stored whole and never split into single artists.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM artists WHERE name IN ('D', 'E', 'D & E', 'F', 'X', 'Y')"), 0);
    // A new album belongs to the artist it was created for.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM albums WHERE name = 'Fresh' AND artist = 'F ft. A'"), 1);
}

// With no link to keep, the artist text becomes one artist, comma included: "G, H" is linked as a
// single primary artist at position 0.
TEST_F(MetadataEditTest, ASongWithoutLinksGetsOneFromItsWholeArtistText) {
    testsupport::insertSong(*db, SongRow("s2").withArtist("G, H").withAlbum("Old"));
    ASSERT_EQ(setMetadata("s2", json::object()).status, 200);
    EXPECT_EQ(artistLinks("s2"), (Names{"G, H:1:0"}));
    EXPECT_EQ(songView("s2"), "Title|G, H|Old|Old|G, H");
}

// Each case edits a fresh song credited "A feat. B" and linked to both.
TEST_F(MetadataEditTest, AnAlbumByIdAndAChangedArtistTextFromTheSongsFirstState) {
    struct Case {
        const char* name;
        json edit;
        std::string view;
        Names links;
    } cases[] = {
        {"album by id wins over another artist id",
         {{"albumId", "al-x"}, {"artistId", "ar-b"}},
         "Song|C|Xenon|Xenon|C",
         {"C:1:0"}},
        {"album by id wins over another artist name",
         {{"albumId", "al-x"}, {"artistId", "ar-b"}, {"artistName", "B"}},
         "Song|C|Xenon|Xenon|C",
         {"C:1:0"}},
        {"changed text with feat. is one artist",
         {{"artistName", "A feat. Z"}},
         "Song|A feat. Z|Old|Old|A feat. Z",
         {"A feat. Z:1:0"}},
    };
    // Numbers the songs fresh-1 to fresh-3, so no case sees the edit of another, unlike the
    // chained cases of EditsAndTheirPrecedence.
    int n = 0;
    for (const auto& c : cases) {
        // Adds the case name to every failure inside this round of the loop.
        SCOPED_TRACE(c.name);
        const std::string id = "fresh-" + std::to_string(++n);
        testsupport::insertSong(*db, SongRow(id).withTitle("Song").withArtist("A feat. B").withAlbum("Old"));
        testsupport::linkSongArtist(*db, id, "ar-a", true, 0);
        testsupport::linkSongArtist(*db, id, "ar-b", false, 1);
        ASSERT_EQ(setMetadata(id, c.edit).status, 200);
        EXPECT_EQ(songView(id), c.view);
        EXPECT_EQ(artistLinks(id), c.links);
    }
    // Only Z is looked for, as A has a row from the constructor anyway.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM artists WHERE name = 'Z'"), 0);
}

// The album is looked up before the artist: an unknown album id is refused even though "ar-b"
// exists.
TEST_F(MetadataEditTest, RefusalsAndNotFound) {
    struct Case {
        std::string songId;
        std::string body;
        int status;
        std::string error;
    } cases[] = {
        {"s1", "[]", 400, "invalid body"},
        {"s1", R"({"title":5})", 400, "invalid body"},
        {"nope", "{}", 404, "song not found"},
        {"s1", R"({"albumId":"nope","artistId":"ar-b"})", 404, "album not found"},
        {"s1", R"({"artistId":"nope"})", 404, "artist not found"},
    };
    for (const auto& c : cases) {
        // Posts the text directly, since setMetadata accepts only a JSON value and these cases are
        // kept as raw bodies.
        auto reply = adminPost("/api/admin/songs/" + c.songId + "/metadata", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body;
        EXPECT_EQ(body(reply), error(c.error)) << c.body;
    }
    // The '-' proves that nothing was applied, because an accepted edit, even an empty one, would
    // have linked the album "Old".
    EXPECT_EQ(songView("s1"), "Song|A feat. B|Old|-|A");
}

// The trigger has to come after the constructor, whose own UPDATE on songs it would refuse.
TEST_F(MetadataEditTest, AFailedUpdateKeepsNoRowItCreated) {
    ASSERT_TRUE(db->execScript("CREATE TRIGGER refuse_update BEFORE UPDATE ON songs "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .ok());
    // Neither name exists yet, so the edit needs a new artist row and a new album row besides the
    // song's update. The refused update must take both back and leave the old links in place.
    auto reply = setMetadata("s1", {{"artistName", "Newcomer"}, {"albumName", "Brand New"}});
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(body(reply), error("failed to update song"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM albums WHERE name = 'Brand New'"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM artists WHERE name = 'Newcomer'"), 0);
    EXPECT_EQ(artistLinks("s1"), (Names{"A:1:0", "B:0:1"}));
}

}  // namespace
}  // namespace auralcrate::api::fixtures
