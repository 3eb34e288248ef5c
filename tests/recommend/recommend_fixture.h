// A fresh database with one user and the recommender wired to a manual clock
// and a fixed random source (no noise, equal shuffle bonuses: exact orders).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cache/cache.h"
#include "config/settings_store.h"
#include "recommend/engine.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/manual_clock.h"
#include "testsupport/test_database.h"

namespace auralcrate::recommend::fixtures {

// Tests place listens relative to this fixed instant, which also starts the manual clock, so ages
// come out exact.
inline constexpr std::int64_t kNow = 1'700'000'000;
inline constexpr std::int64_t kDay = 86400;
inline const std::string kUser = "u1";

// GoogleTest builds a new object for each test, so no rows, settings or cache entries carry over
// from one test to the next.
class RecommendTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the database is already open here.
    RecommendTest() { testsupport::insertUser(*db, kUser, "alice"); }

    // A ready song whose primary artist (id "artist-" + artist) has no genre
    // of its own; `genre` (mapped onto the top genre of the same name) is the
    // song's own, "" for none.
    void addSong(const std::string& id, const std::string& title, const std::string& artist,
                 const std::string& genre) {
        testsupport::insertSong(*db, testsupport::SongRow(id).withTitle(title).withArtist(artist));
        // Comes before the link so that the artist row it points to is there.
        ensureArtist(artist);
        testsupport::linkSongArtist(*db, id, "artist-" + artist, true, 0);
        if (!genre.empty()) {
            // The genre gets its top genre before the song is linked to it, as the mapping is what
            // groups it under that name.
            testsupport::mapGenreToTopGenre(*db, genre, genre);
            testsupport::linkSongGenre(*db, id, genre);
        }
    }
    // Looks first, so several songs by one artist share a single row. A failed query inserts
    // nothing.
    void ensureArtist(const std::string& artist) {
        auto found = db->queryRow("SELECT 1 FROM artists WHERE id = ?", {"artist-" + artist});
        if (found.ok() && !found->has_value()) testsupport::insertArtist(*db, "artist-" + artist, artist);
    }
    // A second call replaces the user's row instead of adding one, and rec_enabled, which is not
    // listed, falls back to its column default. A failed ASSERT leaves only this helper, not the
    // calling test.
    void setPreferences(double f, double e, double r, const std::string& mode, std::int64_t resetAt = 0) {
        ASSERT_TRUE(
            db->exec("INSERT OR REPLACE INTO user_preferences (user_id, rec_familiarity, rec_exploration, "
                     "rec_recency, listening_mode, rec_reset_at) VALUES (?, ?, ?, ?, ?, ?)",
                     {kUser, f, e, r, mode, resetAt})
                .ok());
    }
    // Every listen weighs 1.
    void withoutDecay() {
        config::Settings values;
        values.recencyWeightDays = 0;
        ASSERT_TRUE(settings.set(values).ok());
    }
    // The age is counted back from kNow: a listen kDay seconds ago is stored at 1,699,913,600.
    // Without a mode, the listen is stored with none.
    void listen(const std::string& songId, std::int64_t secondsAgo, bool skipped = false,
                std::optional<std::string> mode = std::nullopt) {
        testsupport::insertListen(*db, {kUser, songId, kNow - secondsAgo, 1000, skipped, std::move(mode)});
    }
    // Fatal assertions need a void function, so a failure is recorded with EXPECT and an empty
    // list is returned; the test goes on but is marked as failed.
    std::vector<std::string> recommended(int count = 0, const std::string& contextSongId = "") {
        auto ids = getRecommendedSongs(engine, kUser, contextSongId, count);
        EXPECT_TRUE(ids.ok()) << (ids.ok() ? "" : ids.error().message);
        return ids.ok() ? *ids : std::vector<std::string>{};
    }
    std::vector<RecommendationDebug> diagnostics(const std::string& mode = "",
                                                 const std::string& context = "") {
        auto rows = getRecommendationDiagnostics(engine, kUser, context, mode, 0);
        EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().message);
        return rows.ok() ? *rows : std::vector<RecommendationDebug>{};
    }
    // The pointer leads into rows, so the caller must keep that vector alive and unchanged while
    // using it. An id that is absent gives null.
    static const RecommendationDebug* find(const std::vector<RecommendationDebug>& rows,
                                           const std::string& id) {
        for (const auto& row : rows) {
            if (row.id == id) return &row;
        }
        return nullptr;
    }

    // The order of these members matters: settings needs the open database, the cache needs the
    // clock, and the engine is built from all of them. Destruction runs in reverse, so the engine
    // goes first.
    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
    testsupport::ManualClock clock{kNow};
    config::SettingsStore settings{*db};
    cache::Cache cache{clock};
    FixedRandomSource random{0.5};
    ListeningModePresets presets;
    Engine engine{*db, settings, cache, clock, random, presets};
};

}  // namespace auralcrate::recommend::fixtures
