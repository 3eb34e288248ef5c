/*
 * Tests ensureLikedPlaylist, which returns the id of a user's liked playlist and makes sure there
 * is exactly one. It returns the one already marked, else adopts a playlist of the right name,
 * else inserts a new one. Since another request may insert between its look-up and its own insert,
 * the tests cover that race twice: with real threads, and with an executor that stages it at a
 * fixed point.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "auth/liked_playlist.h"
#include "testsupport/test_database.h"

namespace auralcrate::auth {
namespace {

class LikedPlaylistTest : public ::testing::Test {
protected:
    // Playlists refer to a user through a foreign key, so u1 has to exist before a test adds any.
    void SetUp() override {
        ASSERT_TRUE(db->exec("INSERT INTO users (id, username, password_hash, is_admin, created_at) "
                             "VALUES ('u1', 'alice', 'x', 0, 1)")
                        .ok());
    }
    // A null defaultType makes an ordinary playlist. The ASSERT ends only this helper, not the
    // test that called it.
    void addPlaylist(const std::string& id, const std::string& name, std::int64_t createdAt,
                     std::int64_t sortOrder, db::Value defaultType = nullptr) {
        auto r = db->exec(
            "INSERT INTO playlists (id, user_id, name, created_at, updated_at, sort_order, default_type) "
            "VALUES (?, 'u1', ?, ?, ?, ?, ?)",
            {id, name, createdAt, createdAt, sortOrder, defaultType});
        ASSERT_TRUE(r.ok()) << r.error().message;
    }
    std::int64_t likedCount() {
        return db->queryRow("SELECT COUNT(*) FROM playlists WHERE user_id = 'u1' AND default_type = 'liked'")
            .value()
            ->integer(0);
    }

    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
};

TEST_F(LikedPlaylistTest, CreatesItAfterTheUsersOtherPlaylists) {
    addPlaylist("p1", "Road trip", 10, 0);
    addPlaylist("p2", "Focus", 11, 4);
    // The new playlist goes after the highest sort order in use: 4 + 1 = 5, not the number of
    // playlists, which is 2.
    auto id = ensureLikedPlaylist(*db, "u1", 500);
    ASSERT_TRUE(id.ok()) << id.error().message;
    auto row = db->queryRow(
                     "SELECT name, description, default_type, sort_order, created_at, updated_at "
                     "FROM playlists WHERE id = ?",
                     {*id})
                   .value();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0), "Liked Songs");
    EXPECT_EQ(row->text(1), "Your liked songs");
    EXPECT_EQ(row->text(2), "liked");
    EXPECT_EQ(row->integer(3), 5);
    EXPECT_EQ(row->integer(4), 500);
    EXPECT_EQ(row->integer(5), 500);
    EXPECT_EQ(ensureLikedPlaylist(*db, "u1").value(), *id);
    EXPECT_EQ(likedCount(), 1);
}

TEST_F(LikedPlaylistTest, AdoptsTheOldestPlaylistNamedLikedSongs) {
    addPlaylist("newer", "Liked Songs", 20, 0);
    addPlaylist("older", "Liked Songs", 10, 1);
    // Age decides, not position: "older" has created_at 10 against 20, although it sorts second.
    // The total of two below shows that nothing was inserted.
    EXPECT_EQ(ensureLikedPlaylist(*db, "u1").value(), "older");
    EXPECT_EQ(likedCount(), 1);
    EXPECT_EQ(db->queryRow("SELECT COUNT(*) FROM playlists").value()->integer(0), 2);
}

TEST_F(LikedPlaylistTest, ConcurrentCallsEndWithOnePlaylist) {
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Each thread writes only its own element and the vector is not resized, so no lock is
        // needed. Should all calls fail, the ids would still be equal; the count after the loop
        // catches that.
        threads.emplace_back([&, i] { ids[i] = ensureLikedPlaylist(*db, "u1").valueOr("failed"); });
    }
    for (auto& t : threads) t.join();
    for (const auto& id : ids) EXPECT_EQ(id, ids.front());
    EXPECT_EQ(likedCount(), 1);
}

// Runs a competing creation just before the helper's own insert, the way a
// concurrent request would between its look-up and its insert.
class RacingExecutor final : public db::Executor {
public:
    RacingExecutor(db::Database& inner, std::function<void()> race) : inner_(inner), race_(std::move(race)) {}
    Result<std::int64_t> exec(std::string_view sql, const db::Params& params) override {
        // std::exchange clears race_ before the call, so the competing insert happens once and a
        // retry goes straight through. The match depends on how the helper's SQL begins; if that
        // text changes, the race is no longer staged.
        if (sql.starts_with("INSERT INTO playlists") && race_) std::exchange(race_, nullptr)();
        return inner_.exec(sql, params);
    }
    Result<db::Rows> query(std::string_view sql, const db::Params& params) override {
        return inner_.query(sql, params);
    }
    Status execScript(std::string_view sql) override { return inner_.execScript(sql); }
    std::int64_t lastInsertRowId() override { return inner_.lastInsertRowId(); }

private:
    db::Database& inner_;
    std::function<void()> race_;
};

TEST_F(LikedPlaylistTest, LostInsertRaceReturnsTheWinner) {
    // The competitor writes through db directly, not through the racing executor. Its row is
    // already marked as liked, so the helper cannot add a second and must look again to find
    // "winner".
    RacingExecutor racing(*db, [&] { addPlaylist("winner", "Liked Songs", 5, 0, std::string("liked")); });
    EXPECT_EQ(ensureLikedPlaylist(racing, "u1").value(), "winner");
    EXPECT_EQ(likedCount(), 1);
}

TEST_F(LikedPlaylistTest, InsertFailureWithoutAWinnerIsReturned) {
    // After a failed insert the helper looks for a winner; here there is none, so the insert's own
    // error has to come back.
    auto id = ensureLikedPlaylist(*db, "no-such-user");  // refused by the foreign key
    ASSERT_FALSE(id.ok());
    EXPECT_NE(id.error().message.find("FOREIGN KEY"), std::string::npos) << id.error().message;
}

}  // namespace
}  // namespace auralcrate::auth
