// The top genres of the insights, summed per song before the genres are
// joined, against the statement that joins every listen with its genres: the
// same top genres with the same figures, in an order that agrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "listening/insights.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/test_database.h"

namespace auralcrate::listening {
namespace {

// 40 songs of 8 artists; songs with their own genres (one or two) and songs
// that count with their primary artists' genres; 8 genres mapped onto 6 top
// genres, one genre onto two; 600 listens of the user in two modes, every
// fifth skipped, and listens of another user.
constexpr const char* kLibrary = R"sql(
INSERT INTO users (id, username, password_hash, is_admin, created_at) VALUES ('u2', 'bob', 'x', 0, 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8)
INSERT INTO artists (id, name, updated_at) SELECT 'a' || i, 'Artist ' || i, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8)
INSERT INTO genres (id, name) SELECT 'g' || i, 'genre ' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
SELECT 's' || i, 'Song ' || i, 'Artist ' || (i % 8 + 1), 'Album', '/o/' || i, '/p/' || i, 100, 0, 'ready' FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'a' || (CAST(substr(id, 2) AS INTEGER) % 8 + 1), 1, 0 FROM songs;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'a' || ((CAST(substr(id, 2) AS INTEGER) + 3) % 8 + 1), 1, 1 FROM songs WHERE rowid % 9 = 0;
INSERT INTO song_genres (song_id, genre_id, source)
SELECT id, 'g' || (rowid % 8 + 1), 'admin' FROM songs WHERE rowid % 3 <> 0;
INSERT INTO song_genres (song_id, genre_id, source)
SELECT id, 'g' || ((rowid + 2) % 8 + 1), 'admin' FROM songs WHERE rowid % 4 = 1;
INSERT INTO artist_genres (artist_id, genre_id, source)
SELECT id, 'g' || ((rowid * 3) % 8 + 1), 'spotify' FROM artists;
INSERT INTO artist_genres (artist_id, genre_id, source)
SELECT id, 'g' || ((rowid * 5 + 1) % 8 + 1), 'spotify' FROM artists WHERE rowid % 2 = 0;
DELETE FROM genre_top_map;
CREATE TEMP TABLE top_number AS SELECT row_number() OVER (ORDER BY slug) - 1 AS n, id FROM top_genres;
INSERT INTO genre_top_map (genre_id, top_genre_id)
SELECT g.id, t.id FROM genres g JOIN top_number t ON t.n = g.rowid % 6 WHERE g.id LIKE 'g_';
INSERT INTO genre_top_map (genre_id, top_genre_id) SELECT 'g3', id FROM top_number WHERE n = 10;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
INSERT INTO listening_history (id, user_id, song_id, played_at, skipped, listening_mode)
SELECT 'l' || i, CASE WHEN i % 11 = 0 THEN 'u2' ELSE 'u1' END, 's' || ((i * i) % 40 + 1), 1000 + i * 37 % 600 * 10 + i,
       CASE WHEN i % 5 = 0 THEN 1 ELSE 0 END,
       CASE WHEN i % 3 = 0 THEN 'focus' ELSE NULL END
FROM n;
)sql";

// The statement as it joined each listen with the genres of its song.
std::string perListenStatement(const InsightsScope& scope, bool skipped) {
    const std::string skips = "COALESCE(SUM(CASE WHEN h.skipped = 1 THEN 1 ELSE 0 END), 0)";
    // A song with a row in song_genres never falls back to its artists' genres, even when its own
    // genres map to no top genre. UNION ALL and the joins keep each path from a listen to a top
    // genre: five plays of a song whose genre maps onto two top genres add five to both, and a
    // song with two genres under one top genre adds ten to it.
    std::string sql =
        "WITH song_genre_links(song_id, genre_id) AS (SELECT sg.song_id, sg.genre_id FROM song_genres sg "
        "UNION ALL SELECT sa.song_id, ag.genre_id FROM song_artists sa JOIN artist_genres ag ON ag.artist_id "
        "= "
        "sa.artist_id WHERE sa.is_primary = 1 AND NOT EXISTS (SELECT 1 FROM song_genres own WHERE "
        "own.song_id = "
        "sa.song_id)) SELECT tg.slug, tg.name, COUNT(*), " +
        skips +
        ", MAX(h.played_at) FROM listening_history h JOIN song_genre_links g ON g.song_id = h.song_id "
        "JOIN genre_top_map m ON m.genre_id = g.genre_id JOIN top_genres tg ON tg.id = m.top_genre_id "
        "WHERE h.user_id = ?" +
        std::string(scope.mode ? " AND h.listening_mode = ?" : "") + " GROUP BY tg.id";
    // A group with a single listen stays out of the skip ranking. The cast matters because SQLite
    // drops the fraction when it divides integers: 2 skips in 5 plays would rank as 0, not 0.4. At
    // equal rates the larger count leads, so 3 of 6 comes before 2 of 4.
    sql += skipped
               ? " HAVING COUNT(*) >= 2 ORDER BY CAST(" + skips + " AS REAL) / COUNT(*) DESC, COUNT(*) DESC"
               : " ORDER BY COUNT(*) DESC, MAX(h.played_at) DESC";
    return sql + " LIMIT ?";
}

using Figures = std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>;

// Leaves out artist, album and cover path and keeps the five fields the statement selects, in its
// column order. Column 0 there is the slug, so a match means that a top genre group carries its
// slug as id.
std::vector<Figures> figures(const std::vector<ListenGroup>& groups) {
    std::vector<Figures> out;
    for (const auto& g : groups) out.emplace_back(g.id, g.name, g.plays, g.skips, g.lastPlayed);
    return out;
}

class InsightsGenresTest : public ::testing::TestWithParam<std::optional<std::string>> {
protected:
    void SetUp() override {
        testsupport::insertUser(*db, "u1", "alice");
        ASSERT_TRUE(db->execScript(kLibrary).ok());
    }
    std::vector<Figures> reference(const InsightsScope& scope, bool skipped) {
        // Values follow the order of the question marks: user, mode if there is one, limit. The
        // mode check must agree with the one in perListenStatement, or the limit would land on the
        // wrong placeholder.
        db::Params params{scope.userId};
        if (scope.mode) params.emplace_back(*scope.mode);
        params.emplace_back(kInsightRanking);
        auto rows = db->query(perListenStatement(scope, skipped), params);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded
        // and an empty list returned.
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        std::vector<Figures> out;
        if (!rows) return out;
        for (const auto& r : rows->rows)
            out.emplace_back(r.text(0), r.text(1), r.integer(2), r.integer(3), r.integer(4));
        return out;
    }

    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
};

TEST_P(InsightsGenresTest, SumsPerSongGiveTheFiguresOfEveryListenJoined) {
    const InsightsScope scope{"u1", GetParam()};
    auto top = getTopGroups(*db, scope, GroupKind::TopGenre);
    ASSERT_TRUE(top.ok()) << top.error().message;
    const auto expectedTop = reference(scope, false);
    // Keeps two empty or very short lists from agreeing trivially. The value i * i % 40 takes only
    // nine values, so the listens reach just nine of the 40 songs.
    ASSERT_GE(expectedTop.size(), 5u);
    EXPECT_EQ(figures(*top), expectedTop);

    // Listens are skipped where i is a multiple of 5, and exactly those land on s1, s21 and s26.
    // These songs are skipped at every listen and the other six played songs never, so a top
    // genre's rate depends on its mix.
    auto skipped = getTopSkippedGroups(*db, scope, GroupKind::TopGenre);
    ASSERT_TRUE(skipped.ok()) << skipped.error().message;
    EXPECT_EQ(figures(*skipped), reference(scope, true));
}

// No value means no mode filter, so that run covers all 546 listens of u1, the focus ones
// included. The second keeps the 182 whose i is a multiple of 3, with 37 skips among them.
INSTANTIATE_TEST_SUITE_P(Modes, InsightsGenresTest,
                         ::testing::Values(std::nullopt, std::optional<std::string>("focus")));

}  // namespace
}  // namespace auralcrate::listening
