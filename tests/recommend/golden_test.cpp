// The exact lists and scores of a seeded computation on a generated library
// that has every shape the recommender distinguishes (songs with and without
// own genres, unmapped genres, genres onto two top genres, duets, featured
// artists, pending songs, case-only duplicates, skips, listening modes,
// listens outside the window, hints of both kinds, another user's listens).
// The expected texts were taken from the computation before its look-ups
// were reworked for speed; any change of order, of a candidate or of a
// score's last bit shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "golden_recommendations.h"
#include "recommend_fixture.h"

namespace auralcrate::recommend {
namespace {

using fixtures::kDay;
using fixtures::kNow;
using fixtures::kUser;

// A seeded sequence that does not depend on the standard library's
// distributions, so that the expected texts hold on every toolchain.
class SeededRandomSource final : public RandomSource {
public:
    // The seed is the whole starting state, so two sources with equal seeds give equal sequences.
    explicit SeededRandomSource(std::uint64_t seed) : state_(seed) {}
    double uniform() override {
        // The state moves on before it is mixed, so successive calls mix different values. The
        // arithmetic is on unsigned 64-bit integers, whose overflow wraps by definition and so
        // gives the same bits everywhere.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // Dropping 11 bits leaves 53, which a double holds exactly. Scaling by 2^-53 then gives
        // values from 0 up to (2^53 - 1) / 2^53, so 1.0 is never returned.
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state_;
};

// The expected texts belong to this seed; another one would feed different draws into the
// computation.
constexpr std::uint64_t kSeed = 20261217;

// GoogleTest builds a new fixture object for each case, so the library is generated again and the
// random sequence restarts at kSeed; no case depends on another having run.
class GoldenTest : public fixtures::RecommendTest {
protected:
    // The work sits in a void function because ASSERT_TRUE leaves its function with a return that
    // a constructor cannot contain. A fatal failure here keeps GoogleTest from running the case's
    // body.
    GoldenTest() { generate(); }

    void generate() {
        // This user must exist before the script runs, which gives it the listens with k % 9 = 4,
        // 67 of the 600.
        testsupport::insertUser(*db, "u2", "bob");
        // The moduli decide which song has which shape, so altering one alters the expected texts.
        // Songs g085 to g089 repeat g000 to g004 in upper case: g085 is "TUNE 00" by Band 0, like
        // "Tune 00". Songs divisible by 10 miss the first genre insert, but those also divisible
        // by 4 get one from the second, so just g010, g030, g050 and g070 have none of their own.
        // Multiplying k by 37, which shares no factor with 90, spreads the listens over all songs.
        const std::string script = fmt::format(
            R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 8)
INSERT INTO artists (id, name, updated_at) SELECT 'artist-' || i, 'Band ' || i, 0 FROM n;
INSERT INTO artists (id, name, updated_at) VALUES ('artist-guest', 'Guest', 0);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
INSERT INTO genres (id, name) SELECT 'genre-' || i, 'golden genre ' || i FROM n;
INSERT INTO genre_top_map (genre_id, top_genre_id)
SELECT g.id, t.id
FROM (SELECT id, CAST(substr(id, 7) AS INTEGER) AS n FROM genres WHERE id LIKE 'genre-%') g
JOIN (SELECT id, ROW_NUMBER() OVER (ORDER BY slug) - 1 AS n FROM top_genres) t ON t.n = g.n
WHERE g.n < 5;
INSERT INTO genre_top_map (genre_id, top_genre_id)
SELECT 'genre-1', id FROM (SELECT id FROM top_genres ORDER BY slug LIMIT 1 OFFSET 5);
INSERT INTO artist_genres (artist_id, genre_id, source) SELECT id, 'genre-' || (rowid % 7), 'spotify'
FROM artists WHERE id NOT IN ('artist-8', 'artist-guest');
INSERT INTO artist_genres (artist_id, genre_id, source) SELECT id, 'genre-' || ((rowid + 3) % 7), 'spotify'
FROM artists WHERE rowid % 3 = 0 AND id NOT IN ('artist-8', 'artist-guest');
INSERT INTO artist_genres (artist_id, genre_id) VALUES ('artist-guest', 'genre-2');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 89)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
SELECT printf('g%03d', i),
       CASE WHEN i >= 85 THEN upper(printf('Tune %02d', i - 85)) ELSE printf('Tune %02d', i) END,
       'Band ' || (CASE WHEN i >= 85 THEN i - 85 ELSE i END % 9), 'Album', '/o/' || i, '/p/' || i, 200,
       {now} - (i % 50) * 86400 - i * 3600, CASE WHEN i % 17 = 5 THEN 'pending' ELSE 'ready' END
FROM n;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'artist-' || (CAST(substr(id, 2) AS INTEGER) % 85 % 9), 1, 0 FROM songs;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'artist-' || ((CAST(substr(id, 2) AS INTEGER) + 4) % 9), 1, 1 FROM songs
WHERE CAST(substr(id, 2) AS INTEGER) % 11 = 0;
INSERT INTO song_artists (song_id, artist_id, is_primary, position)
SELECT id, 'artist-guest', 0, 2 FROM songs WHERE CAST(substr(id, 2) AS INTEGER) % 13 = 0;
INSERT INTO song_genres (song_id, genre_id) SELECT id, 'genre-' || ((rowid * 3) % 7) FROM songs
WHERE CAST(substr(id, 2) AS INTEGER) % 10 != 0;
INSERT OR IGNORE INTO song_genres (song_id, genre_id) SELECT id, 'genre-' || ((rowid + 2) % 7) FROM songs
WHERE CAST(substr(id, 2) AS INTEGER) % 4 = 0;
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 599)
INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, duration_ms, skipped, listening_mode)
SELECT 'golden-' || k, CASE WHEN k % 9 = 4 THEN 'u2' ELSE '{user}' END, printf('g%03d', (k * 37) % 90),
       {now} - (k * 7919) % (100 * 86400), 1000, 200000, CASE WHEN k % 6 = 1 THEN 1 ELSE 0 END,
       CASE k % 4 WHEN 0 THEN 'default' WHEN 1 THEN 'focus' WHEN 2 THEN 'party' ELSE NULL END
FROM n;
INSERT INTO user_song_hints (user_id, song_id, weight, updated_at, source)
SELECT '{user}', id, CASE WHEN rowid % 2 = 0 THEN 1.0 ELSE -1.0 END, {now}, 'explicit' FROM songs
WHERE CAST(substr(id, 2) AS INTEGER) % 15 = 0;
INSERT INTO user_artist_hints (user_id, artist_id, weight, updated_at, source) VALUES
  ('{user}', 'artist-3', -1.0, {now}, 'explicit'),
  ('{user}', 'artist-5', -0.65, {now}, 'inferred'),
  ('{user}', 'artist-6', -0.65, {now} - 10, 'inferred'),
  ('{user}', 'artist-6', -0.4, {now} - 20, 'explicit');
)sql",
            fmt::arg("now", kNow), fmt::arg("user", kUser));
        const Status generated = db->execScript(script);
        ASSERT_TRUE(generated.ok()) << generated.error().message;
    }

    // EXPECT_TRUE is used because ASSERT_TRUE cannot return from a function with a result. After a
    // failed call the loop runs over an empty vector, so the text is empty.
    std::string recommendedText(int count, const std::string& context) {
        auto ids = getRecommendedSongs(seededEngine, kUser, context, count);
        EXPECT_TRUE(ids.ok());
        std::string out;
        for (const auto& id : ids.ok() ? *ids : std::vector<std::string>{}) out += id + " ";
        return out;
    }
    // The {:a} format writes a real in hexadecimal with all its bits, so two scores that would
    // round to the same decimal text still differ here.
    std::string diagnosticsText(const std::string& mode, const std::string& context, int count = 0) {
        auto rows = getRecommendationDiagnostics(seededEngine, kUser, context, mode, count);
        EXPECT_TRUE(rows.ok());
        std::string out;
        for (const auto& row : rows.ok() ? *rows : std::vector<RecommendationDebug>{})
            out += fmt::format("{} {:a} {:a} {:a} {} {:a}\n", row.id, row.score, row.affinityScore,
                               row.genreMatch, row.playCount, row.lastPlayedDays);
        return out;
    }

    // Every call in a case draws from the same sequence, in order.
    SeededRandomSource seeded{kSeed};
    // The source is declared above the engine because members are constructed in that order and
    // the engine is given it.
    Engine seededEngine{*db, settings, cache, clock, seeded, presets};
};

TEST_F(GoldenTest, DefaultPreferencesWithRecencyWeighting) {
    EXPECT_EQ(recommendedText(0, ""), golden::kDefaultList);
    EXPECT_EQ(diagnosticsText("", ""), golden::kDefaultDiagnostics);
}

TEST_F(GoldenTest, AShorterDiagnosticsListIsTheFullListsStart) {
    // This list is computed first to bring the sequence to the point where the default case takes
    // its diagnostics; without it the shorter list would start from other draws.
    EXPECT_EQ(recommendedText(0, ""), golden::kDefaultList);
    const std::string full = golden::kDefaultDiagnostics;
    std::size_t end = 0;
    // Each round moves end just past the next newline, so after seven rounds substr(0, end) holds
    // seven whole lines. The text needs at least that many, since npos + 1 wraps to 0.
    for (int line = 0; line < 7; ++line) end = full.find('\n', end) + 1;
    EXPECT_EQ(diagnosticsText("", "", 7), full.substr(0, end));
}

TEST_F(GoldenTest, ContextSongModeAndSliders) {
    // The list call has no mode argument, so "focus" can reach it through the preferences alone,
    // while the diagnostics call names "party" itself.
    setPreferences(0.8, 0.2, 0.9, "focus");
    EXPECT_EQ(recommendedText(25, "g007"), golden::kContextList);
    EXPECT_EQ(diagnosticsText("party", "g012"), golden::kContextDiagnostics);
}

TEST_F(GoldenTest, EveryListenWeighsOneAfterAReset) {
    withoutDecay();
    // The generated listens lie k * 7919 seconds back, up to about 55 days, so a point 40 days ago
    // divides them: those from k = 437 on are older.
    setPreferences(0.1, 0.9, 0.3, "default", kNow - 40 * kDay);
    EXPECT_EQ(recommendedText(0, ""), golden::kResetList);
    EXPECT_EQ(diagnosticsText("", "g020"), golden::kResetDiagnostics);
}

}  // namespace
}  // namespace auralcrate::recommend
