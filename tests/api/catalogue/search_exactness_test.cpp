// The search by tiers against the complete statements on one generated
// library: for every query text of the table both give the same songs and
// albums in the same order (titles and album names are unique there, so the
// order is total).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/catalogue/search_statements.h"
#include "api/catalogue/tiered_search.h"
#include "testsupport/test_database.h"

namespace auralcrate::api {
namespace {

// 3,000 songs (every 13th not ready) of 200 artists and 300 albums, 60 genres
// in several spellings; one genre ("big beat") on 2,100 songs, so that its
// tier is walked in title order, and others on a few dozen, so that theirs
// are collected; titles with non-ASCII letters in both cases, "%" and "_".
constexpr const char* kLibrary = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO artists (id, name, updated_at)
SELECT printf('art-%03d', i), CASE WHEN i % 40 = 0 THEN printf('Rockers %03d', i) ELSE printf('Artist %03d', i) END, 0
FROM n;
INSERT INTO genres (id, name) VALUES
  ('g-a1', 'hip hop'), ('g-a2', 'Hip-Hop'), ('g-a3', 'hip_hop'), ('g-a4', 'trip hop'), ('g-a5', 'indie rock'),
  ('g-a6', 'alternative rock'), ('g-a7', 'synth/pop'), ('g-a8', 'Élan Vital'), ('g-a9', 'big beat'),
  ('g-b0', 'drum and bass');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO genres (id, name) SELECT printf('g-%02d', i), printf('style %02d', i) FROM n;
CREATE TEMP TABLE genre_number AS SELECT row_number() OVER (ORDER BY id) - 1 AS n, id FROM genres WHERE id <> 'g-a9';
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)
INSERT INTO albums (id, name, artist, created_at)
SELECT printf('alb-%03d', i), CASE WHEN i % 50 = 7 THEN printf('Rock Album %03d', i) ELSE printf('Album %03d', i) END,
       printf('Artist %03d', i % 200 + 1), 0 FROM n;
INSERT INTO albums (id, name, artist, created_at) VALUES ('alb-empty', 'Empty Rock', 'Nobody', 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status, album_id)
SELECT printf('song-%04d', i),
       CASE WHEN i % 97 = 0 THEN printf('Élan %04d', i)
            WHEN i % 101 = 0 THEN printf('élan %04d', i)
            WHEN i % 89 = 0 THEN printf('Half_Time 50%% %04d', i)
            WHEN i % 83 = 0 THEN printf('Rock Steady %04d', i)
            WHEN i % 79 = 0 THEN printf('STRASSE ß %04d', i)
            ELSE printf('Title %04d word%03d', i, i % 300) END,
       (SELECT name FROM artists WHERE id = printf('art-%03d', i % 200 + 1)),
       (SELECT name FROM albums WHERE id = printf('alb-%03d', i % 300)),
       '/original/' || i, '/processed/' || i || '.opus', 200, 0,
       CASE WHEN i % 13 = 0 THEN 'pending' ELSE 'ready' END, printf('alb-%03d', i % 300)
FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, printf('art-%03d', CAST(substr(id, 6) AS INTEGER) % 200 + 1), 1, 0 FROM songs;
INSERT INTO song_genres (song_id, genre_id, source)
SELECT s.id, g.id, 'admin' FROM songs s JOIN genre_number g ON g.n = s.rowid % 59 WHERE s.rowid % 7 <> 0;
INSERT INTO song_genres (song_id, genre_id, source)
SELECT id, 'g-a9', 'admin' FROM songs WHERE rowid % 10 < 7;
INSERT INTO artist_genres (artist_id, genre_id, source)
SELECT a.id, g.id, 'spotify' FROM artists a JOIN genre_number g ON g.n = a.rowid * 7 % 59 WHERE a.rowid % 3 = 0;
)sql";

std::vector<std::string> firstColumn(const db::Rows& rows) {
    std::vector<std::string> out;
    for (const db::Row& row : rows.rows) out.push_back(row.text(0));
    return out;
}

class SearchExactnessTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        db_ = testsupport::openTestDatabase().release();
        ASSERT_TRUE(db_->execScript(kLibrary).ok());
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    static db::Rows reference(const Statement& statement) {
        auto rows = db_->query(statement.sql, statement.params);
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        return rows ? *rows : db::Rows{};
    }

    static db::Database* db_;
};

db::Database* SearchExactnessTest::db_ = nullptr;

TEST_P(SearchExactnessTest, TiersFindWhatTheCompleteStatementsFind) {
    const std::string query = GetParam();
    const SearchTerms terms = searchTermsFor(query);

    const auto expectedSongs = firstColumn(reference(songSearchStatement(terms)));
    const SongSearchRoute route = songSearchRouteFor(query);
    // One count for the songs and the albums, as the route shares it.
    GenreLinkCount linkCount;
    if (route != SongSearchRoute::Scan) {
        auto songs = findSongRowsByTier(*db_, terms, route, linkCount);
        ASSERT_TRUE(songs.ok()) << songs.error().message;
        EXPECT_EQ(firstColumn(*songs), expectedSongs) << query;
    }
    auto albums = findAlbumRowsByTier(*db_, terms, linkCount);
    ASSERT_TRUE(albums.ok()) << albums.error().message;
    const db::Rows expectedAlbums = reference(albumSearchStatement(terms));
    EXPECT_EQ(firstColumn(*albums), firstColumn(expectedAlbums)) << query;
    // Whole rows, so the cards' counts and covers are the same too.
    ASSERT_EQ(albums->rows.size(), expectedAlbums.rows.size());
    for (std::size_t i = 0; i < albums->rows.size(); ++i) {
        for (std::size_t c = 0; c < expectedAlbums.rows[i].size(); ++c) {
            EXPECT_EQ(albums->rows[i].value(c), expectedAlbums.rows[i].value(c)) << query << " row " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Queries, SearchExactnessTest,
                         ::testing::Values(
                             // title words, few and many; genre words and their spellings
                             "word042", "word1", "Title", "Title 0001", "rock", "Rock", "hip hop", "Hip-Hop",
                             "HIP_HOP", "big beat", "beat", "style 07", "synth pop", "drum and bass",
                             // artists and albums alone
                             "Artist 017", "Rockers", "Album 123", "Album", "Empty Rock",
                             // letter case outside ASCII, which LIKE does not fold
                             "élan", "Élan", "ÉLAN", "strasse", "ß",
                             // wildcards of LIKE inside the text
                             "%", "%%", "50%", "_Time", "Half_Time", "f_T", "word%42", "T%1",
                             // too short for the index, and texts that find nothing
                             "a", "e", "ro", "zzzzzz", "no such song"));

TEST(SongSearchRouteTest, ChoosesTheIndexOnlyForRunsOfThreeCharacters) {
    struct Case {
        const char* query;
        SongSearchRoute route;
    };
    const Case cases[] = {
        {"abc", SongSearchRoute::Indexed},    {"a b", SongSearchRoute::Indexed},
        {"ab", SongSearchRoute::Scan},        {"a_b%c", SongSearchRoute::Scan},
        {"ab_cde", SongSearchRoute::Indexed}, {"élé", SongSearchRoute::Indexed},
        {"él", SongSearchRoute::Scan},        {"%", SongSearchRoute::EveryText},
        {"%%%", SongSearchRoute::EveryText},  {"_", SongSearchRoute::Scan},
        {"%_%", SongSearchRoute::Scan},
    };
    for (const Case& c : cases) EXPECT_EQ(songSearchRouteFor(c.query), c.route) << c.query;
}

}  // namespace
}  // namespace auralcrate::api
