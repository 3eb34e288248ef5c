// The home listing of the For You playlists and their lazy, single refresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foryou/foryou_fixture.h"

namespace auralcrate::foryou {
namespace {

using fixtures::kDay;
using fixtures::kNow;
using fixtures::kUser;

constexpr std::int64_t kHour = 3600;

class RefreshTest : public fixtures::ForYouTest {
protected:
    // The list is taken before the wait, so it shows the playlists as they stood when the call
    // began; what a refresh started by this call writes appears only in the next call. A failed
    // listing is recorded as a test failure and comes back as an empty list.
    std::vector<HomePlaylist> listed() {
        auto playlists = getHomeForYouPlaylists(forYou, kUser, values);
        EXPECT_TRUE(playlists.ok()) << (playlists.ok() ? "" : playlists.error().message);
        tasks.waitAll();  // a started refresh has ended before the test looks
        return playlists.ok() ? *playlists : std::vector<HomePlaylist>{};
    }
    // Compares the first 8 characters, the length of "for_you:", because an underscore in a LIKE
    // pattern would match any character. Counts the playlists of all users.
    std::int64_t generatedCount() {
        return scalar("SELECT COUNT(*) FROM playlists WHERE substr(default_type, 1, 8) = 'for_you:'");
    }
    // A refresh stamps the playlists with the clock's time, so once the clock has moved, an
    // unchanged value here shows that no refresh ran.
    std::int64_t newestUpdate() {
        return scalar("SELECT MAX(updated_at) FROM playlists WHERE substr(default_type, 1, 8) = 'for_you:'");
    }
};

TEST(ShouldRefresh, CasesOfTheInterval) {
    config::Settings on;
    on.forYouEnabled = true;
    // Works on a copy of the enabled settings, so no case changes another's.
    auto withHours = [on](std::int64_t hours) {
        config::Settings s = on;
        s.forYouRefreshHours = hours;
        return s;
    };
    // The last field is the update time: the first list was refreshed at kNow, the second holds 0,
    // which counts as never refreshed.
    const std::vector<HomePlaylist> updated{{"p", "n", "", "for_you:rediscover", 1, "", kNow}};
    const std::vector<HomePlaylist> neverUpdated{{"p", "n", "", "for_you:rediscover", 1, "", 0}};
    config::Settings off = on;
    off.forYouEnabled = false;
    // The interval's end is inclusive: with 24 hours, 82,800 seconds after the update is too early
    // and 86,400 is due. Zero and negative hours fall back to that same day. INT64_MAX hours times
    // 3600 would not fit in 64 bits, so that case expects a very long interval, not a wrapped one
    // that is due at once.
    const struct {
        const char* name;
        config::Settings settings;
        std::vector<HomePlaylist> playlists;
        std::int64_t now;
        bool expected;
    } cases[] = {
        {"switched off", off, {}, kNow, false},
        {"no playlists", on, {}, kNow, true},
        {"no update time", on, neverUpdated, kNow, true},
        {"23 hours later", withHours(24), updated, kNow + 23 * kHour, false},
        {"24 hours later", withHours(24), updated, kNow + 24 * kHour, true},
        {"zero hours means a day", withHours(0), updated, kNow + 23 * kHour, false},
        {"negative hours mean a day", withHours(-5), updated, kNow + kDay, true},
        {"huge hours never overflow", withHours(INT64_MAX), updated, kNow + 1000 * kDay, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shouldRefresh(c.settings, c.playlists, c.now), c.expected);
    }
}

TEST_F(RefreshTest, TheFirstListingStartsARegenerationThatLaterListingsShow) {
    addSong("s1", "A", 1);
    addSong("s2", "B", 2);
    // Inserted without addSong, which sets no cover, so the genre link is added by hand. As the
    // only song given a cover, it must be the one named as the playlist's cover, whatever its
    // position.
    testsupport::insertSong(*db, testsupport::SongRow("covered").withArtist("C").withCover("/covers/c.jpg"));
    testsupport::linkSongGenre(*db, "covered", "rock");
    EXPECT_TRUE(listed().empty());  // the list as it was before the refresh
    ASSERT_EQ(generatedCount(), 2);

    // The clock has not moved since the refresh, so this listing starts no other and shows what
    // the first one wrote.
    const std::vector<HomePlaylist> playlists = listed();
    ASSERT_EQ(playlists.size(), 2u);
    EXPECT_EQ(playlists[0].defaultType, "for_you:newly_added");
    EXPECT_EQ(playlists[0].name, "Newly Added");
    EXPECT_EQ(playlists[0].description, "Fresh songs recently added to your library");
    EXPECT_EQ(playlists[0].songCount, 3);
    EXPECT_EQ(playlists[0].coverSongId, "covered");
    EXPECT_EQ(playlists[0].updatedAt, kNow);
    EXPECT_EQ(playlists[1].defaultType, "for_you:you_might_like");
}

TEST_F(RefreshTest, ARefreshIsDueOnlyAfterTheInterval) {
    addSong("s1", "A", 1);
    listed();
    ASSERT_EQ(newestUpdate(), kNow);

    // The interval is left at its default, which behaves as a day: 23 hours after the first
    // refresh nothing is written, at 24 hours the update time moves.
    clock.setSeconds(kNow + 23 * kHour);
    listed();
    EXPECT_EQ(newestUpdate(), kNow);

    clock.setSeconds(kNow + 24 * kHour);
    listed();
    EXPECT_EQ(newestUpdate(), kNow + 24 * kHour);
}

TEST_F(RefreshTest, AHeldLockStartsNothing) {
    addSong("s1", "A", 1);
    // The test holds the user's lock as a running refresh would. With no playlists stored a
    // refresh is due, so only the lock can keep both the direct trigger and the listing from
    // starting one.
    ASSERT_TRUE(locks.tryAcquire(kUser));
    EXPECT_FALSE(triggerAsyncRefresh(forYou, kUser, values));
    listed();
    EXPECT_EQ(generatedCount(), 0);

    locks.release(kUser);
    EXPECT_TRUE(triggerAsyncRefresh(forYou, kUser, values));
    // The task holds the lock while it runs, so both checks below need it to have ended.
    tasks.waitAll();
    EXPECT_EQ(generatedCount(), 2);
    // The task released the lock when it ended.
    EXPECT_TRUE(locks.tryAcquire(kUser));
}

TEST_F(RefreshTest, SwitchedOffTheListingDeletesThemAll) {
    addSong("s1", "A", 1);
    listed();
    ASSERT_EQ(generatedCount(), 2);
    values.forYouEnabled = false;
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(generatedCount(), 0);
}

// Each stored playlist fails one condition: "empty" belongs to the user but has no songs,
// "foreign" has a song but belongs to u2.
TEST_F(RefreshTest, EmptyPlaylistsAndOtherUsersAreNotListed) {
    testsupport::insertUser(*db, "u2", "bob");
    testsupport::insertPlaylist(*db, "empty", kUser, std::string("for_you:rediscover"));
    testsupport::insertPlaylist(*db, "foreign", "u2", std::string("for_you:rediscover"));
    addSong("s1", "A", 1);
    testsupport::addPlaylistSong(*db, "foreign", "s1");
    ASSERT_TRUE(locks.tryAcquire(kUser));  // keep the listing to what is stored
    EXPECT_TRUE(listed().empty());
}

}  // namespace
}  // namespace auralcrate::foryou
