// A fresh database with one user, the recommender on a manual clock and a
// fixed random source, and For You switched on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/liked_playlist.h"
#include "cache/cache.h"
#include "config/settings_store.h"
#include "foryou/home_playlists.h"
#include "foryou/regenerate.h"
#include "recommend/engine.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/manual_clock.h"
#include "testsupport/test_database.h"

namespace auralcrate::foryou::fixtures {

inline constexpr std::int64_t kNow = 1'700'000'000;
inline constexpr std::int64_t kDay = 86400;
inline const std::string kUser = "u1";

class ForYouTest : public ::testing::Test {
protected:
    ForYouTest() {
        testsupport::insertUser(*db, kUser, "alice");
        values.forYouEnabled = true;
    }
    ~ForYouTest() override { tasks.waitAll(); }

    // A ready song by `artist` with a genre (so the recommender sees it), added
    // `addedDaysAgo` days before now.
    void addSong(const std::string& id, const std::string& artist, std::int64_t addedDaysAgo = 100) {
        testsupport::insertSong(*db, testsupport::SongRow(id).withTitle("Title " + id).withArtist(artist));
        testsupport::linkSongGenre(*db, id, "rock");
        ASSERT_TRUE(
            db->exec("UPDATE songs SET added_at = ? WHERE id = ?", {kNow - addedDaysAgo * kDay, id}).ok());
    }
    void listen(const std::string& songId, std::int64_t secondsAgo) {
        testsupport::insertListen(*db, {kUser, songId, kNow - secondsAgo, 1000, false, std::nullopt});
    }
    void like(const std::string& songId) {
        auto liked = auth::ensureLikedPlaylist(*db, kUser, kNow);
        ASSERT_TRUE(liked.ok());
        testsupport::addPlaylistSong(*db, *liked, songId);
    }
    void regenerate() {
        auto done = regenerateForUser(engine, kUser, values);
        ASSERT_TRUE(done.ok()) << done.error().message;
    }
    // The songs of the user's playlist of that type in position order; empty
    // when there is no such playlist.
    std::vector<std::string> songsOf(const std::string& defaultType) {
        auto rows = db->query(
            "SELECT ps.song_id FROM playlist_songs ps JOIN playlists p ON p.id = ps.playlist_id "
            "WHERE p.user_id = ? AND p.default_type = ? ORDER BY ps.position",
            {kUser, defaultType});
        EXPECT_TRUE(rows.ok());
        std::vector<std::string> ids;
        if (rows.ok()) {
            for (const auto& row : rows->rows) ids.push_back(row.text(0));
        }
        return ids;
    }
    // The default types of the user's generated playlists by sort order.
    std::vector<std::string> generatedTypes() {
        auto rows = db->query(
            "SELECT default_type FROM playlists WHERE user_id = ? AND default_type LIKE 'for#_you:%' ESCAPE "
            "'#' "
            "ORDER BY sort_order",
            {kUser});
        EXPECT_TRUE(rows.ok());
        std::vector<std::string> types;
        if (rows.ok()) {
            for (const auto& row : rows->rows) types.push_back(row.text(0));
        }
        return types;
    }
    std::int64_t scalar(const std::string& sql, const db::Params& params = {}) {
        auto row = db->queryRow(sql, params);
        EXPECT_TRUE(row.ok());
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }

    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
    testsupport::ManualClock clock{kNow};
    config::SettingsStore settings{*db};
    cache::Cache cache{clock};
    recommend::FixedRandomSource random{0.5};
    recommend::ListeningModePresets presets;
    recommend::Engine engine{*db, settings, cache, clock, random, presets};
    config::Settings values;
    RefreshLocks locks;
    jobs::JobTasks tasks;  // last, so a running refresh ends before what it uses goes
    ForYou forYou{engine, tasks, locks};
};

}  // namespace auralcrate::foryou::fixtures
