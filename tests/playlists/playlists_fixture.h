// A fresh database with two users, a handful of songs and helpers that place
// playlists and entries directly, for the playlist domain tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/test_database.h"

namespace auralcrate::playlists {

// Gives each test its own database, opened as a member before SetUp() adds the users and the songs
// a to e. The place helpers insert rows with plain SQL instead of the functions under test, so a
// test can start from gaps, ties or pinned rows directly. The readers use SQL as well, which keeps
// a check independent of the code it checks.
class PlaylistsTest : public ::testing::Test {
protected:
    static constexpr const char* kAlice = "u-alice";
    static constexpr const char* kBob = "u-bob";

    void SetUp() override {
        // A fatal failure here ends SetUp() before the null pointer is used, and GoogleTest then
        // skips the test body.
        ASSERT_TRUE(db);
        testsupport::insertUser(*db, kAlice, "alice");
        testsupport::insertUser(*db, kBob, "bob");
        for (const char* id : {"a", "b", "c", "d", "e"})
            testsupport::insertSong(*db, testsupport::SongRow(id));
    }

    // Without a type or a pin time the columns are NULL, which makes an ordinary, unpinned
    // playlist. createdAt also fills updated_at, so tests can tell an untouched row by its
    // 1'700'000'000.
    void placePlaylist(const std::string& id, std::int64_t sortOrder, std::optional<std::string> type = {},
                       std::optional<std::int64_t> pinnedAt = {}, std::int64_t createdAt = 1'700'000'000,
                       const std::string& userId = kAlice) {
        run("INSERT INTO playlists (id, user_id, name, default_type, created_at, updated_at, sort_order, "
            "pinned_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {id, userId, "Playlist " + id, db::nullableText(type), createdAt, createdAt, sortOrder,
             pinnedAt ? db::Value(*pinnedAt) : db::Value(nullptr)});
    }
    // The entry's id is built from both ids, such as "p/a", so the same song should be placed only
    // once per playlist.
    void placeEntry(const std::string& playlistId, const std::string& songId, std::int64_t position) {
        run("INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at) VALUES (?, ?, ?, ?, "
            "1)",
            {playlistId + "/" + songId, playlistId, songId, position});
    }

    // The playlist's entries as (song, position) in position order.
    std::vector<std::pair<std::string, std::int64_t>> entries(const std::string& playlistId) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        auto rows =
            db->query("SELECT song_id, position FROM playlist_songs WHERE playlist_id = ? ORDER BY position",
                      {playlistId});
        EXPECT_TRUE(rows.ok());
        if (rows) {
            for (const auto& row : rows->rows) out.emplace_back(row.text(0), row.integer(1));
        }
        return out;
    }
    // A failed query or a missing row is recorded as a failure and gives -1, so the caller can
    // carry on.
    std::int64_t integer(const std::string& sql, const db::Params& params = {}) {
        auto row = db->queryRow(sql, params);
        EXPECT_TRUE(row.ok() && row->has_value()) << sql;
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }
    // Tells a NULL from a missing row: both give nullopt, but only the missing row fails the test.
    std::optional<std::int64_t> optionalInteger(const std::string& sql, const db::Params& params = {}) {
        auto row = db->queryRow(sql, params);
        EXPECT_TRUE(row.ok() && row->has_value()) << sql;
        return row.ok() && row->has_value() ? (*row)->optInteger(0) : std::nullopt;
    }
    // ASSERT_TRUE returns from this helper only; the calling test goes on with the failure
    // recorded.
    void run(const std::string& sql, const db::Params& params = {}) {
        auto done = db->exec(sql, params);
        ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message;
    }

    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
};

using Entries = std::vector<std::pair<std::string, std::int64_t>>;

}  // namespace auralcrate::playlists
