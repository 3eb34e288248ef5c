// The insights figures read in one pass over the listens (listening/insights.h)
// against one grouping statement per figure (insights_reference.h), on
// generated libraries full of ties: songs and artists with equal plays and
// latest plays, equal skip rates, songs without own genres, songs with two
// primary artists or none, genres mapped onto two top genres or none, and
// rows a join drops (listens of songs without a row, links to missing artists,
// mappings onto missing top genres, written with foreign keys off as an older
// database may hold them).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "insights_reference.h"
#include "listening/insights.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/test_database.h"

namespace auralcrate::listening {
namespace {

using reference::Kind;

constexpr std::int64_t kMidnight = 1'700'006'400;  // 2023-11-15 00:00:00 UTC
constexpr int kSongs = 160;
constexpr int kArtists = 24;
constexpr int kGenres = 18;
constexpr int kListens = 2400;

// A small linear congruential generator: the same library for a seed on
// every platform.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    int below(int n) {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(n));
    }

private:
    std::uint32_t state_;
};

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Song ids whose binary order differs from their numbers ("s10" before
// "s2"), a few with capitals, which sort first.
std::string songId(int i) {
    return (i % 17 == 0 ? "S" : "s") + std::to_string(i);
}

// Two blocks of songs, each of its own primary artist and without genres,
// that tie in every scope and outnumber a ranking: "t" songs played most, all
// at the same times; "k" songs skipped at every listen, three per mode.
constexpr int kTiedSongs = 18;
constexpr int kTiedPlaysPerMode = 40;

std::string tiedSongs() {
    std::string sql;
    const char* modes[] = {"'focus'", "'party'", "NULL"};
    for (int i = 1; i <= kTiedSongs; ++i) {
        for (const std::string block : {"t", "k"}) {
            const std::string id = block + std::to_string(i);
            sql += "INSERT INTO artists (id, name, updated_at) VALUES ('" + block + "a" + std::to_string(i) +
                   "', 'Tied " + id + "', 0);\n";
            sql +=
                "INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, "
                "added_at, status) VALUES (" +
                quoted(id) + ", 'Tied', 'Tied', '', '/o/" + id + "', '/p/" + id + "', 100, 0, 'ready');\n";
            sql += "INSERT INTO song_artists (song_id, artist_id, is_primary, position) VALUES (" +
                   quoted(id) + ", '" + block + "a" + std::to_string(i) + "', 1, 0);\n";
            const int plays = block == "t" ? kTiedPlaysPerMode : 3;
            for (int m = 0; m < 3; ++m) {
                for (int k = 0; k < plays; ++k) {
                    sql +=
                        "INSERT INTO listening_history (id, user_id, song_id, played_at, skipped, "
                        "listening_mode) VALUES ('" +
                        id + "-" + std::to_string(m) + "-" + std::to_string(k) + "', 'u1', " + quoted(id) +
                        ", " + std::to_string(kMidnight - 3600 * (m * plays + k)) + ", " +
                        (block == "k" ? "1" : "0") + ", " + modes[m] + ");\n";
                }
            }
        }
    }
    return sql;
}

std::string library(std::uint32_t seed) {
    Draw draw(seed);
    std::string sql =
        "PRAGMA foreign_keys = OFF;\n"
        "INSERT INTO users (id, username, password_hash, is_admin, created_at) VALUES ('u2', 'bob', 'x', 0, "
        "0);\n";
    for (int a = 1; a <= kArtists; ++a) {
        sql += "INSERT INTO artists (id, name, updated_at) VALUES ('a" + std::to_string(a) + "', 'Artist " +
               std::to_string(a) + "', 0);\n";
    }
    for (int g = 1; g <= kGenres; ++g) {
        sql += "INSERT INTO genres (id, name) VALUES ('g" + std::to_string(g) + "', 'genre " +
               std::to_string(g) + "');\n";
    }
    // Genres onto top genres by slug order; g3 and g7 onto two, g17 onto a
    // top genre that does not exist, g18 onto none.
    sql +=
        "DELETE FROM genre_top_map;\n"
        "CREATE TEMP TABLE top_number AS SELECT row_number() OVER (ORDER BY slug) AS n, id FROM top_genres;\n"
        "INSERT INTO genre_top_map (genre_id, top_genre_id) SELECT g.id, t.id FROM genres g JOIN top_number "
        "t "
        "ON t.n = CAST(substr(g.id, 2) AS INTEGER) % 9 + 1 WHERE g.id IN ('g1','g2','g3','g4','g5','g6','g7',"
        "'g8','g9','g10','g11','g12','g13','g14','g15','g16');\n"
        "INSERT INTO genre_top_map (genre_id, top_genre_id) SELECT 'g3', id FROM top_number WHERE n = 20;\n"
        "INSERT INTO genre_top_map (genre_id, top_genre_id) SELECT 'g7', id FROM top_number WHERE n = 21;\n"
        "INSERT INTO genre_top_map (genre_id, top_genre_id) VALUES ('g17', 'no-such-top-genre');\n";
    for (int a = 1; a <= kArtists; ++a) {
        const int genres = draw.below(3);
        for (int k = 0; k < genres; ++k) {
            sql += "INSERT OR IGNORE INTO artist_genres (artist_id, genre_id, source) VALUES ('a" +
                   std::to_string(a) + "', 'g" + std::to_string(1 + draw.below(kGenres)) + "', 'spotify');\n";
        }
    }
    for (int i = 1; i <= kSongs; ++i) {
        const std::string id = songId(i);
        const bool cover = draw.below(3) == 0;
        const bool album = draw.below(5) != 0;
        sql +=
            "INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, "
            "status, cover_path) VALUES (" +
            quoted(id) + ", 'Title " + std::to_string(i) + "', 'Artist', " +
            (album ? "'Album " + std::to_string(i % 5) + "'" : "''") + ", '/o/" + id + "', '/p/" + id +
            "', 100, 0, " + (i % 11 == 0 ? "'error'" : "'ready'") + ", " +
            (cover ? "'/covers/" + id + ".jpg'" : "NULL") + ");\n";
        // Primary artists: one mostly, two or none sometimes; a link to an
        // artist without a row; links that are not primary.
        const int primaries = draw.below(10) < 7 ? 1 : (draw.below(2) == 0 ? 2 : 0);
        for (int k = 0; k < primaries; ++k) {
            sql += "INSERT OR IGNORE INTO song_artists (song_id, artist_id, is_primary, position) VALUES (" +
                   quoted(id) + ", 'a" + std::to_string(1 + draw.below(kArtists)) + "', 1, " +
                   std::to_string(k) + ");\n";
        }
        if (draw.below(12) == 0) {
            sql += "INSERT OR IGNORE INTO song_artists (song_id, artist_id, is_primary, position) VALUES (" +
                   quoted(id) + ", 'a-missing', 1, 5);\n";
        }
        if (draw.below(6) == 0) {
            sql += "INSERT OR IGNORE INTO song_artists (song_id, artist_id, is_primary, position) VALUES (" +
                   quoted(id) + ", 'a" + std::to_string(1 + draw.below(kArtists)) + "', " +
                   std::to_string(draw.below(2) == 0 ? 0 : 2) + ", 9);\n";
        }
        // Own genres: none for a quarter (their artists' count), one or two.
        const int genres = draw.below(4);
        for (int k = 0; k < genres - (genres == 3 ? 1 : 0); ++k) {
            sql += "INSERT OR IGNORE INTO song_genres (song_id, genre_id, source) VALUES (" + quoted(id) +
                   ", 'g" + std::to_string(1 + draw.below(kGenres)) + "', 'admin');\n";
        }
    }
    // Listens on a six-hour grid over 40 days, so that many songs share
    // their latest play; a few of songs without a row; every fourth skipped
    // or so, and some with `skipped` 2, which is no skip.
    for (int k = 0; k < kListens; ++k) {
        const int song = draw.below(kSongs + 3);
        const std::string id = song < kSongs ? songId(song + 1) : "gone" + std::to_string(song - kSongs);
        const std::int64_t at = kMidnight - std::int64_t{draw.below(160)} * 6 * 3600;
        const int skip = draw.below(8);
        const int mode = draw.below(4);
        sql +=
            "INSERT INTO listening_history (id, user_id, song_id, played_at, skipped, listening_mode) VALUES "
            "('l" +
            std::to_string(k) + "', '" + (draw.below(9) == 0 ? "u2" : "u1") + "', " + quoted(id) + ", " +
            std::to_string(at) + ", " + (skip < 2 ? "1" : (skip == 2 ? "2" : "0")) + ", " +
            (mode == 0 ? "'focus'" : (mode == 1 ? "'party'" : "NULL")) + ");\n";
    }
    return sql + tiedSongs() + "PRAGMA foreign_keys = ON;\n";
}

struct Case {
    std::uint32_t seed;
    std::optional<std::string> mode;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << "seed " << c.seed << ", mode " << c.mode.value_or("(none)");
}

class InsightsFiguresTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        testsupport::insertUser(*db, "u1", "alice");
        auto built = db->execScript(library(GetParam().seed));
        ASSERT_TRUE(built.ok()) << built.error().message;
    }
    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
};

// Groups that the ranking's order alone does not separate, among the first
// `limit + 1` of the reference order (so that the cut falls among ties too).
int ties(const std::vector<reference::Group>& ranked, bool byRate) {
    int count = 0;
    for (std::size_t i = 1; i < ranked.size(); ++i) {
        const auto& [id0, n0, ar0, al0, c0, plays0, skips0, last0] = ranked[i - 1];
        const auto& [id1, n1, ar1, al1, c1, plays1, skips1, last1] = ranked[i];
        const bool same = byRate ? skips0 * plays1 == skips1 * plays0 && plays0 == plays1
                                 : plays0 == plays1 && last0 == last1;
        if (same) ++count;
    }
    return count;
}

TEST_P(InsightsFiguresTest, OnePassGivesTheFiguresOfTheGroupingStatements) {
    const InsightsScope scope{"u1", GetParam().mode};
    const ListeningFigures figures = readListeningFigures(*db, scope);
    ASSERT_TRUE(figures.listens.ok()) << figures.listens.error().message;
    ASSERT_TRUE(figures.songs.ok()) << figures.songs.error().message;
    ASSERT_TRUE(figures.artists.ok()) << figures.artists.error().message;
    ASSERT_TRUE(figures.topGenres.ok()) << figures.topGenres.error().message;

    const ListeningTotals totals = reference::totals(*db, scope);
    ASSERT_GT(totals.plays, 0);
    EXPECT_EQ(figures.listens->totals.plays, totals.plays);
    EXPECT_EQ(figures.listens->totals.skips, totals.skips);
    const auto byDay = reference::byDay(*db, scope);
    EXPECT_EQ(byDay.size(), static_cast<std::size_t>(kInsightDays));
    EXPECT_EQ(reference::days(figures.listens->byDay), byDay);

    const struct {
        Kind kind;
        const Rankings& found;
        const char* name;
    } kinds[] = {{Kind::Song, *figures.songs, "songs"},
                 {Kind::Artist, *figures.artists, "artists"},
                 {Kind::TopGenre, *figures.topGenres, "top genres"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const auto played = reference::mostPlayed(*db, scope, k.kind, kInsightRanking);
        const auto skipped = reference::mostSkipped(*db, scope, k.kind, kInsightRanking);
        EXPECT_EQ(reference::groups(k.found.mostPlayed), played);
        EXPECT_EQ(reference::groups(k.found.mostSkipped), skipped);
        EXPECT_FALSE(played.empty());
        EXPECT_FALSE(skipped.empty());
    }
    // The libraries hold what the comparison is about: ties in both orders
    // within and at the end of the song and artist rankings.
    for (const Kind kind : {Kind::Song, Kind::Artist}) {
        EXPECT_GT(ties(reference::mostPlayed(*db, scope, kind, kInsightRanking + 1), false), 0);
        EXPECT_GT(ties(reference::mostSkipped(*db, scope, kind, kInsightRanking + 1), true), 0);
    }
}

// A mode no listen was recorded in: zeros and empty lists.
TEST_P(InsightsFiguresTest, AModeWithoutListensGivesNothing) {
    const ListeningFigures figures = readListeningFigures(*db, {"u1", std::string("Focus")});
    ASSERT_TRUE(figures.listens.ok());
    EXPECT_EQ(figures.listens->totals.plays, 0);
    EXPECT_TRUE(figures.listens->byDay.empty());
    for (const Result<Rankings>* found : {&figures.songs, &figures.artists, &figures.topGenres}) {
        ASSERT_TRUE(found->ok());
        EXPECT_TRUE((*found)->mostPlayed.empty());
        EXPECT_TRUE((*found)->mostSkipped.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, InsightsFiguresTest,
                         ::testing::Values(Case{1, std::nullopt}, Case{1, std::string("focus")},
                                           Case{2, std::nullopt}, Case{2, std::string("party")},
                                           Case{3, std::nullopt}, Case{3, std::string("focus")}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "Seed" + std::to_string(info.param.seed) + "_" +
                                    info.param.mode.value_or("AllModes");
                         });

// Each part fails on its own, with the tables its figures are read from.
TEST(InsightsFailuresTest, AFailedReadEmptiesOnlyThePartsThatNeedIt) {
    const struct {
        const char* table;
        bool songs, artists, topGenres;
    } cases[] = {
        {"song_genres", true, true, false},   {"genre_top_map", true, true, false},
        {"artist_genres", true, true, false}, {"top_genres", true, true, false},
        {"song_artists", true, false, false}, {"artists", true, false, true},
        {"songs", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        auto db = testsupport::openTestDatabase();
        testsupport::insertUser(*db, "u1", "alice");
        ASSERT_TRUE(db->execScript(library(1)).ok());
        ASSERT_TRUE(
            db->execScript(std::string("PRAGMA foreign_keys = OFF; DROP TABLE ") + c.table + ";").ok());
        const ListeningFigures figures = readListeningFigures(*db, {"u1", std::nullopt});
        ASSERT_TRUE(figures.listens.ok());
        EXPECT_EQ(figures.listens->totals.plays, reference::totals(*db, {"u1", std::nullopt}).plays);
        EXPECT_EQ(figures.songs.ok(), c.songs);
        EXPECT_EQ(figures.artists.ok(), c.artists);
        EXPECT_EQ(figures.topGenres.ok(), c.topGenres);
    }
    auto db = testsupport::openTestDatabase();
    ASSERT_TRUE(db->execScript("DROP TABLE listening_history;").ok());
    const ListeningFigures figures = readListeningFigures(*db, {"u1", std::nullopt});
    EXPECT_FALSE(figures.listens.ok());
    EXPECT_FALSE(figures.songs.ok() || figures.artists.ok() || figures.topGenres.ok());
}

// Days are named by the database's own date text, also at the ends of its
// date range (before noon of its first day and after the year 9999 it gives
// NULL, which comes last) and before 1970.
TEST(InsightsDaysTest, DaysAreTheDatabasesDates) {
    auto db = testsupport::openTestDatabase();
    testsupport::insertUser(*db, "u1", "alice");
    testsupport::insertSong(*db, testsupport::SongRow("s1"));
    const std::int64_t times[] = {kMidnight - 1,
                                  kMidnight,
                                  kMidnight + 86399,
                                  -1,
                                  0,
                                  -62167219200,
                                  -62167219201,
                                  253402300799,
                                  253402300800,
                                  -210866760000,
                                  -210866790000,
                                  -210866803201,
                                  9223372036854775,
                                  -86'400LL * 400'000,
                                  1'000'000'000'000};
    int n = 0;
    for (const std::int64_t at : times) {
        testsupport::insertListen(*db, {"u1", "s1", at, 1000, n % 3 == 0, std::nullopt});
        ++n;
    }
    const InsightsScope scope{"u1", std::nullopt};
    auto sums = sumListens(*db, scope);
    ASSERT_TRUE(sums.ok()) << sums.error().message;
    const auto expected = reference::byDay(*db, scope);
    ASSERT_GE(expected.size(), 10u);
    EXPECT_EQ(std::get<0>(expected.back()), "");  // the undated listens
    EXPECT_EQ(reference::days(sums->byDay), expected);
}

}  // namespace
}  // namespace auralcrate::listening
