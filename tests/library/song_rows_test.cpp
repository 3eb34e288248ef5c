/*
 * Song rows and album cards are read out of a test database, decorated, turned into JSON and
 * compared with whole expected objects. The usual path is insert helpers, then a query with the
 * library's own column list, then a reader, then toJson(). Executor wrappers stand between the
 * library and the database to count statements or make them fail, and a captured log shows errors
 * that do not come back as results. Rows must be inserted before they are linked to artists,
 * genres or playlists, and read before they are decorated.
 */
#include "library/song_rows.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "support/log.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/statement_executors.h"
#include "testsupport/test_database.h"

namespace auralcrate::library {
namespace {

using nlohmann::json;
using testsupport::SongRow;

// Captures the program log for the life of the object.
class LogCapture {
public:
    // The sink holds this object's address, so a capture has to stay where it was built. Each line
    // is copied into a string, which keeps it readable after the logging call returns.
    LogCapture() {
        log::setSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    // The destructor body runs before the members are destroyed, so the sink is gone before the
    // vector it writes to.
    ~LogCapture() { log::setSink(nullptr); }
    // Matches any part of a line, so text the logger puts around a message does not matter.
    bool contains(std::string_view text) const {
        for (const auto& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

// GoogleTest builds a new fixture for each test, so rows from one test are not seen by another.
class SongHelpersTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so db() does not dereference a null
    // pointer.
    void SetUp() override {
        db_ = testsupport::openTestDatabase();
        ASSERT_TRUE(db_);
    }

    db::Executor& db() { return *db_; }

    // Runs one query per id so that the songs come back in the order of the ids, which lets tests
    // use songs[0] for the first one. A row that is missing or unreadable fails the test but is
    // left out, so the result can be shorter than the ids.
    std::vector<SongItem> readSongs(const std::vector<std::string>& ids) {
        std::vector<SongItem> songs;
        for (const auto& id : ids) {
            // readSongItem takes its values by column position, so the select list has to be
            // kSongItemColumns and nothing else.
            auto row =
                db().queryRow(fmt::format("SELECT {} FROM songs WHERE id = ?", kSongItemColumns), {id});
            // Two things are checked: that the query worked, and that it found a row.
            EXPECT_TRUE(row && row->has_value()) << id;
            if (!row || !row->has_value()) continue;
            auto song = readSongItem(**row);
            EXPECT_TRUE(song) << id;
            if (song) songs.push_back(std::move(*song));
        }
        return songs;
    }

    std::unique_ptr<db::Database> db_;
};

// The stored row and the JSON it must give. Comparing the whole object also catches a key that
// should have been left out.
struct OptionalKeyCase {
    const char* name;
    SongRow row;
    json expected;  // the whole object
};

TEST_F(SongHelpersTest, OptionalKeysFollowTheStoredValues) {
    // The keys that are present whatever is stored. An empty album id stays as an empty string,
    // unlike the cover and loudness keys, which are left out.
    const auto base = [](const std::string& id) {
        return json{{"id", id},      {"title", "Title"}, {"artist", "Artist"}, {"album", "Album"},
                    {"albumId", ""}, {"duration", 180},  {"playable", true}};
    };
    std::vector<OptionalKeyCase> cases;
    {
        SongRow r("null-loudness");
        cases.push_back({"loudness NULL", r, base(r.id)});
    }
    {
        // An integrated loudness of 0 counts as no value and drops both keys, even though the peak
        // here is -1.0.
        SongRow r = SongRow("zero-loudness").withLoudness(0.0, -1.0);
        cases.push_back({"loudness 0", r, base(r.id)});
    }
    {
        // Only 0 and NULL hide the loudness; -999 is written out like any other number.
        SongRow r = SongRow("no-measure").withLoudness(-999.0, -999.0);
        json e = base(r.id);
        e["lufsIntegrated"] = -999.0;
        e["lufsTruePeak"] = -999.0;
        cases.push_back({"loudness -999", r, e});
    }
    {
        // The integrated value alone decides whether the pair appears: with -14.5 stored, a NULL
        // peak still gives lufsTruePeak, as 0.0.
        SongRow r = SongRow("measured").withLoudness(-14.5, std::nullopt);
        json e = base(r.id);
        e["lufsIntegrated"] = -14.5;
        e["lufsTruePeak"] = 0.0;
        cases.push_back({"peak NULL read as 0", r, e});
    }
    {
        // An empty cover path is treated like a missing one, so there is no coverUrl.
        SongRow r = SongRow("empty-cover").withCover("");
        cases.push_back({"cover empty", r, base(r.id)});
    }
    {
        // The URL is built from the song's id, not from the stored path: /covers/a.jpg becomes
        // /api/cover/with-cover.
        SongRow r = SongRow("with-cover").withAlbumId("alb-1").withCover("/covers/a.jpg");
        json e = base(r.id);
        e["coverUrl"] = "/api/cover/with-cover";
        e["albumId"] = "alb-1";
        cases.push_back({"cover and album id", r, e});
    }
    for (const auto& c : cases) testsupport::insertSong(db(), c.row);

    // The album column is NOT NULL in the table, so a NULL album is read from a literal row.
    auto literal =
        db().queryRow("SELECT 'lit', 'T', 'A', NULL, NULL, 7, NULL, COALESCE(NULL, 0), COALESCE(NULL, 0)");
    ASSERT_TRUE(literal && literal->has_value());
    auto fromLiteral = readSongItem(**literal);
    ASSERT_TRUE(fromLiteral);
    // A NULL album reads as an empty string, whereas a NULL title makes the row unreadable, as the
    // next test shows.
    EXPECT_EQ(fromLiteral->toJson(), (json{{"id", "lit"},
                                           {"title", "T"},
                                           {"artist", "A"},
                                           {"album", ""},
                                           {"albumId", ""},
                                           {"duration", 7},
                                           {"playable", true}}));

    for (const auto& c : cases) {
        const auto songs = readSongs({c.row.id});
        // Fatal, because the next line indexes the first song.
        ASSERT_EQ(songs.size(), 1u) << c.name;
        EXPECT_EQ(songs[0].toJson(), c.expected) << c.name;
    }
}

TEST_F(SongHelpersTest, UnreadableRowsAreLoggedAndSkipped) {
    LogCapture log;
    // Each row breaks one rule, so the message can be tied to one column. A literal SELECT has no
    // column affinity, so SQLite hands over 'long' and 'loud' as text.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"SELECT 'x', NULL, 'A', 'B', NULL, 1, NULL, 0, 0", "column title is NULL"},
        {"SELECT 'x', 'T', 'A', 'B', NULL, 'long', NULL, 0, 0", "column duration is not an integer"},
        {"SELECT 'x', 'T', 'A', 'B', NULL, 1, NULL, 'loud', 0", "column lufs_integrated is not a number"},
        {"SELECT 'x', 'T', 'A'", "expected 9 columns, got 3"},
    };
    // One capture serves all four rows. The messages differ, so an earlier row's line cannot
    // satisfy a later check.
    for (const auto& [sql, message] : rows) {
        auto row = db().queryRow(sql);
        ASSERT_TRUE(row && row->has_value()) << sql;
        EXPECT_FALSE(scanSongForAutoplay(**row).has_value()) << sql;
        EXPECT_TRUE(log.contains(std::string("scanSongForAutoplay error: ") + message)) << message;
    }
}

TEST_F(SongHelpersTest, ArtistsAndGenresDecorateAPageWithOneQueryEach) {
    testsupport::insertSong(db(), SongRow("s1"));
    testsupport::insertSong(db(), SongRow("s2"));
    testsupport::insertSong(db(), SongRow("s3"));
    testsupport::insertArtist(db(), "a-feat", "Featured");
    // The bar and the colon in the name would break a result that packed artists into one
    // delimited string.
    testsupport::insertArtist(db(), "a-main", "Main | Band: Live");
    testsupport::insertArtist(db(), "a-second", "Second");
    // Primary links first, each group by position, whatever the insertion order.
    testsupport::linkSongArtist(db(), "s1", "a-feat", false, 0);
    // a-feat and a-main both have position 0, so the primary flag has to be compared before the
    // position to give a-main, a-second, a-feat.
    testsupport::linkSongArtist(db(), "s1", "a-second", true, 1);
    testsupport::linkSongArtist(db(), "s1", "a-main", true, 0);
    testsupport::linkSongArtist(db(), "s3", "a-main", true, 0);
    testsupport::linkSongGenre(db(), "s1", "rock");
    testsupport::linkSongGenre(db(), "s1", "indie");
    testsupport::linkSongGenre(db(), "s2", "jazz");

    const std::vector<std::string> ids = {"s1", "s2", "s3"};
    auto songs = readSongs(ids);
    // Made after the songs were read, and those reads went through db(), so the count covers the
    // decorating calls alone.
    testsupport::CountingExecutor counted(db());
    addArtistsToSongsBatch(counted, songs, ids);
    EXPECT_EQ(counted.statements, 1);
    addGenresToSongsBatch(counted, songs, ids);
    EXPECT_EQ(counted.statements, 2);

    const json s1 = songs[0].toJson();
    EXPECT_EQ(s1["artists"],
              (json::array({{{"id", "a-main"}, {"name", "Main | Band: Live"}, {"isPrimary", true}},
                            {{"id", "a-second"}, {"name", "Second"}, {"isPrimary", true}},
                            {{"id", "a-feat"}, {"name", "Featured"}, {"isPrimary", false}}})));
    // Genres come back in alphabetical order: rock was linked first, yet indie leads.
    EXPECT_EQ(s1["genres"], (json{"indie", "rock"}));
    const json s2 = songs[1].toJson();
    // A song without links has no key at all rather than an empty array.
    EXPECT_FALSE(s2.contains("artists"));
    EXPECT_EQ(s2["genres"], (json{"jazz"}));
    const json s3 = songs[2].toJson();
    EXPECT_EQ(s3["artists"].size(), 1u);
    EXPECT_FALSE(s3.contains("genres"));
}

// With no songs to look up, the batch helpers return before they reach the executor, so an empty
// page costs nothing.
TEST_F(SongHelpersTest, EmptyPagesCostNoQuery) {
    std::vector<SongItem> none;
    testsupport::CountingExecutor counted(db());
    addArtistsToSongsBatch(counted, none, {});
    addGenresToSongsBatch(counted, none, {});
    EXPECT_TRUE(getSongGenresBatch(counted, {})->empty());
    EXPECT_TRUE(getPlaylistIDsForSongsBatch(counted, "u", {}).empty());
    EXPECT_EQ(counted.statements, 0);
}

TEST_F(SongHelpersTest, FailedDecorationsAreLoggedAndLeaveSongsUnchanged) {
    testsupport::insertSong(db(), SongRow("s1"));
    auto songs = readSongs({"s1"});
    // A full snapshot, so that even a partly added key would show up as a difference.
    const json before = songs[0].toJson();
    LogCapture log;
    testsupport::FailingExecutor failing;
    addArtistsToSongsBatch(failing, songs, {"s1"});
    addGenresToSongsBatch(failing, songs, {"s1"});
    EXPECT_EQ(songs[0].toJson(), before);
    EXPECT_TRUE(log.contains("addArtistsToSongsBatch: disk I/O error"));
    EXPECT_TRUE(log.contains("addGenresToSongsBatch: disk I/O error"));
}

// Covers whose playlists count and how the result tells "none" from "could not be read".
TEST_F(SongHelpersTest, PlaylistIdsAreTheCallersOwnWithoutGeneratedOnes) {
    testsupport::insertUser(db(), "u1", "one");
    testsupport::insertUser(db(), "u2", "two");
    testsupport::insertSong(db(), SongRow("s1"));
    testsupport::insertSong(db(), SongRow("s2"));
    testsupport::insertSong(db(), SongRow("s3"));
    testsupport::insertPlaylist(db(), "liked1", "u1", "liked");
    testsupport::insertPlaylist(db(), "own1", "u1");
    // The kind after the owner marks this playlist as generated. It holds s1 and s2 but must not
    // appear for either.
    testsupport::insertPlaylist(db(), "mix1", "u1", "for_you:daily_mix");
    testsupport::insertPlaylist(db(), "own2", "u2");
    for (const char* p : {"liked1", "own1", "mix1", "own2"}) testsupport::addPlaylistSong(db(), p, "s1");
    testsupport::addPlaylistSong(db(), "liked1", "s2");
    testsupport::addPlaylistSong(db(), "mix1", "s2");
    testsupport::addPlaylistSong(db(), "own2", "s3");

    // Takes a copy and sorts it, so the checks do not depend on the order in which the query
    // returns playlists.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(getPlaylistIDsForSong(db(), "u1", "s1").value()),
              (std::vector<std::string>{"liked1", "own1"}));
    EXPECT_EQ(getPlaylistIDsForSong(db(), "u1", "s2").value(), (std::vector<std::string>{"liked1"}));
    EXPECT_EQ(getPlaylistIDsForSong(db(), "u2", "s1").value(), (std::vector<std::string>{"own2"}));
    // No value means that the user has no playlist with the song. s3 is only in u2's playlist, and
    // an unknown song gives the same answer.
    EXPECT_FALSE(getPlaylistIDsForSong(db(), "u1", "s3").has_value());
    EXPECT_FALSE(getPlaylistIDsForSong(db(), "u1", "no-such-song").has_value());

    testsupport::FailingExecutor failing;
    const auto failed = getPlaylistIDsForSong(failing, "u1", "s1");
    // A failed query gives an empty list, not a missing value, so callers can tell it from a song
    // that is in no playlist.
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->empty());

    testsupport::CountingExecutor counted(db());
    auto batch = getPlaylistIDsForSongsBatch(counted, "u1", {"s1", "s2", "s3"});
    EXPECT_EQ(counted.statements, 1);
    EXPECT_EQ(sorted(batch["s1"]), (std::vector<std::string>{"liked1", "own1"}));
    EXPECT_EQ(batch["s2"], (std::vector<std::string>{"liked1"}));
    // Looked up with count() because operator[] would add an empty entry for s3.
    EXPECT_EQ(batch.count("s3"), 0u);
    EXPECT_TRUE(getPlaylistIDsForSongsBatch(failing, "u1", {"s1"}).empty());
}

TEST_F(SongHelpersTest, AlbumCardsPointTheirCoverAtASongWithACover) {
    using testsupport::insertAlbum;
    using testsupport::insertSong;
    // cover song set, ready and with a cover
    insertAlbum(db(), "A", "Covered", "X", "a2");
    // The album names a2 as its cover song, so both the sample and the cover are a2 although a1
    // sorts first.
    insertSong(db(), SongRow("a1").withAlbumId("A").withCover("/c/a1.jpg"));
    insertSong(db(), SongRow("a2").withAlbumId("A").withCover("/c/a2.jpg"));
    // no cover song: the sample is the smallest ready id, the cover a song that has one
    insertAlbum(db(), "B", "Mixed", "X");
    insertSong(db(), SongRow("b1").withAlbumId("B").withCover(""));
    insertSong(db(), SongRow("b2").withAlbumId("B").withCover("/c/b2.jpg"));
    // b0 has the smallest id and a cover, but it is pending, so the card keeps sample b1, cover b2
    // and a count of 2.
    insertSong(db(), SongRow("b0").withAlbumId("B").withCover("/c/b0.jpg").withStatus("pending"));
    // the only ready song has no cover
    insertAlbum(db(), "C", "Bare", "X");
    insertSong(db(), SongRow("c1").withAlbumId("C"));
    // cover song set but no ready songs
    insertAlbum(db(), "D", "Empty", "X", "d1");
    // The named cover song stays as the sample while pending, but it gives no cover URL and is not
    // counted.
    insertSong(db(), SongRow("d1").withAlbumId("D").withCover("/c/d1.jpg").withStatus("pending"));
    // cover song without a cover, another song with one
    insertAlbum(db(), "E", "Elsewhere", "X", "e1");
    // Sample and cover may differ: e1 stays the sample, and the cover comes from e2.
    insertSong(db(), SongRow("e1").withAlbumId("E"));
    insertSong(db(), SongRow("e2").withAlbumId("E").withCover("/c/e2.png"));
    // nothing at all
    insertAlbum(db(), "F", "Nothing", "Y");

    // The shared select stops before its grouping, so each user adds one. Without GROUP BY the
    // aggregates would fold all albums into one row.
    auto rows = db().query(std::string(kAlbumCardSelect) + " GROUP BY a.id ORDER BY a.id");
    ASSERT_TRUE(rows) << rows.error().message;
    std::vector<json> cards;
    for (const auto& row : rows->rows) cards.push_back(readAlbumCard(row).value().toJson());
    // A null cover stands for a card without the coverUrl key.
    const auto card = [](const char* id, const char* name, const char* artist, const char* sample, int count,
                         const char* cover) {
        json c = {
            {"id", id}, {"album", name}, {"artist", artist}, {"sampleId", sample}, {"songCount", count}};
        if (cover) c["coverUrl"] = std::string("/api/cover/") + cover;
        return c;
    };
    EXPECT_EQ(cards, (std::vector<json>{
                         card("A", "Covered", "X", "a2", 2, "a2"),
                         card("B", "Mixed", "X", "b1", 2, "b2"),
                         card("C", "Bare", "X", "c1", 1, nullptr),
                         card("D", "Empty", "X", "d1", 0, nullptr),
                         card("E", "Elsewhere", "X", "e1", 2, "e2"),
                         card("F", "Nothing", "Y", "", 0, nullptr),
                     }));
}

// Needs no database: the keys that only some lists use are set directly on the item.
TEST(SongItemTest, ListKeysAppearOnlyWithValues) {
    SongItem song;
    song.id = "s";
    EXPECT_FALSE(song.toJson().contains("playlistIds"));
    song.playlistIds = {"p1"};
    song.position = 3;
    song.playedAt = 1700000000;
    song.artistUuid = "art";
    const json j = song.toJson();
    EXPECT_EQ(j["playlistIds"], (json{"p1"}));
    EXPECT_EQ(j["position"], 3);
    EXPECT_EQ(j["playedAt"], 1700000000);
    EXPECT_EQ(j["artistUuid"], "art");
}

}  // namespace
}  // namespace auralcrate::library
