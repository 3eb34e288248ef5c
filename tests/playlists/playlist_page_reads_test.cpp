// The playlist page reads its snapshot on a reader: a long write on the
// writer never holds it up, and the page shows the last commit.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "playlists/playlist_page.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/test_database.h"

namespace auralcrate::playlists {
namespace {

using namespace std::chrono_literals;

// Only the bound after which the page counts as stuck behind the write.
constexpr auto kStuck = 20s;

TEST(PlaylistPageReadsTest, ThePageIsReadWhileALongWriteHoldsTheWriter) {
    testsupport::ScratchDir dir;
    auto opened = testsupport::openTestDatabaseIn(dir.path());
    ASSERT_NE(opened, nullptr);
    db::Database& db = *opened;
    testsupport::insertUser(db, "u-bob", "bob");
    for (const char* id : {"a", "b"}) testsupport::insertSong(db, testsupport::SongRow(id));
    ASSERT_TRUE(db.exec("INSERT INTO playlists (id, user_id, name, created_at, updated_at, sort_order) "
                        "VALUES ('p', 'u-bob', 'Mine', 1, 1, 0)")
                    .ok());
    ASSERT_TRUE(db.exec("INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at) "
                        "VALUES ('e1', 'p', 'a', 0, 1)")
                    .ok());

    std::promise<void> holding;
    std::promise<void> release;
    auto writer = std::async(std::launch::async, [&] {
        auto tx = db.begin(db::Database::Mode::Immediate);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(tx->exec("INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at) "
                             "VALUES ('e2', 'p', 'b', 1, 2)")
                        .ok());
        holding.set_value();
        release.get_future().wait();  // rolled back when it goes
    });
    holding.get_future().wait();
    auto page = std::async(std::launch::async, [&] { return readPlaylistPage(db, "u-bob", "p", {}); });
    const bool inTime = page.wait_for(kStuck) == std::future_status::ready;
    release.set_value();
    writer.get();
    EXPECT_TRUE(inTime) << "the page waited for the write";
    auto read = page.get();
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->songCount, 1);  // the last commit, not the open write
    ASSERT_EQ(read->songs.size(), 1u);
    EXPECT_EQ(read->songs[0].id, "a");
}

}  // namespace
}  // namespace auralcrate::playlists
