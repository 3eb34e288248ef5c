// Regeneration of the For You playlists: the builders on small libraries, the
// writes and the switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foryou/foryou_fixture.h"
#include "testsupport/captured_log.h"

namespace auralcrate::foryou {
namespace {

using fixtures::kDay;
using fixtures::kNow;
using fixtures::kUser;
using Ids = std::vector<std::string>;

class RegenerateTest : public fixtures::ForYouTest {};

TEST_F(RegenerateTest, ANeverListenedUserGetsNewlyAddedAndYouMightLikeOnly) {
    addSong("fresh-1", "A", 1);
    addSong("fresh-2", "B", 3);
    addSong("old", "C", 400);
    // A window of 14 days takes in the songs added 1 and 3 days ago and leaves out the one added
    // 400 days ago.
    values.forYouNewlyAddedDays = 14;
    regenerate();

    EXPECT_EQ(generatedTypes(), (Ids{"for_you:newly_added", "for_you:you_might_like"}));
    EXPECT_EQ(songsOf("for_you:newly_added"), (Ids{"fresh-1", "fresh-2"}));  // newest first
    Ids liked = songsOf("for_you:you_might_like");
    // Sorted because this test checks which songs are recommended, not their ranking. The old song
    // belongs here too, as this playlist is not bound to the window.
    std::sort(liked.begin(), liked.end());
    EXPECT_EQ(liked, (Ids{"fresh-1", "fresh-2", "old"}));
    // The liked-songs playlist is created on the way.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlists WHERE user_id = ? AND default_type = 'liked'", {kUser}),
              1);
}

// Each song left out fails for one reason: "liked" is already liked, "same-artist-heard" has been
// played although it is the newest, "other-artist" is by someone not liked. The two that remain
// come newest first, added 2 and 50 days ago.
TEST_F(RegenerateTest, BecauseYouLikedHoldsUnheardSongsOfTheLikedArtists) {
    addSong("liked", "Band", 10);
    addSong("same-artist-new", "Band", 2);
    addSong("same-artist-old", "Band", 50);
    addSong("same-artist-heard", "Band", 1);
    addSong("other-artist", "Other", 1);
    like("liked");
    listen("same-artist-heard", 5 * kDay);
    regenerate();
    EXPECT_EQ(songsOf("for_you:because_you_liked"), (Ids{"same-artist-new", "same-artist-old"}));
}

TEST_F(RegenerateTest, RediscoverAndFavoritesKeepToTheirWindows) {
    for (const char* id : {"long-ago", "month-ago", "last-week", "yesterday"}) addSong(id, "A");
    // Played: long-ago once 90 days ago; month-ago three times, last 40 days
    // ago; last-week twice, last 8 days ago; yesterday four times.
    listen("long-ago", 90 * kDay);
    // The first pass sets the last play and the later ones go further back, so month-ago is played
    // 40, 41 and 42 days ago.
    for (int i = 0; i < 3; ++i) listen("month-ago", (40 + i) * kDay);
    for (int i = 0; i < 2; ++i) listen("last-week", (8 + i) * kDay);
    for (int i = 0; i < 4; ++i) listen("yesterday", (1 + i) * kDay);
    // Rediscover needs a last play more than 30 days back, which 90 and 40 meet and 8 does not.
    // Favorites leave out songs played within 7 days, so last-week stays at 8 days while yesterday
    // drops out despite its four plays.
    values.forYouRediscoverDays = 30;
    values.forYouFavoritesRecentExclusionDays = 7;
    regenerate();

    // Oldest last play first.
    EXPECT_EQ(songsOf("for_you:rediscover"), (Ids{"long-ago", "month-ago"}));
    // Most played first; "yesterday" is too recent.
    EXPECT_EQ(songsOf("for_you:favorites_mix"), (Ids{"month-ago", "last-week", "long-ago"}));
    // Heard songs are no news.
    EXPECT_EQ(songsOf("for_you:newly_added"), Ids{});
}

TEST_F(RegenerateTest, RewritesKeepThePlaylistAndItsOrderPlace) {
    testsupport::insertPlaylist(*db, "own", kUser);
    // New generated playlists go after the user's highest sort order, so 4 here makes them 5 and
    // 6.
    ASSERT_TRUE(db->exec("UPDATE playlists SET sort_order = 4 WHERE id = 'own'").ok());
    addSong("s1", "A", 1);
    regenerate();
    // The column name is joined into the SQL text because a bound parameter can only stand for a
    // value.
    auto column = [&](const std::string& name) {
        return scalar("SELECT " + name + " FROM playlists WHERE default_type = 'for_you:newly_added'");
    };
    EXPECT_EQ(column("sort_order"), 5);
    EXPECT_EQ(column("created_at"), kNow);
    EXPECT_EQ(scalar("SELECT sort_order FROM playlists WHERE default_type = 'for_you:you_might_like'"), 6);

    // Moving the clock tells the update time apart from the creation time. addSong still counts
    // from kNow, so s2 is added at kNow and s1 a day before it, which puts s2 first.
    clock.advanceSeconds(kDay);
    addSong("s2", "A", 0);
    regenerate();
    EXPECT_EQ(column("sort_order"), 5);
    EXPECT_EQ(column("created_at"), kNow);
    EXPECT_EQ(column("updated_at"), kNow + kDay);
    EXPECT_EQ(songsOf("for_you:newly_added"), (Ids{"s2", "s1"}));
    // Positions start at 0, so two songs end at 1; a higher maximum would mean that rows of the
    // earlier version were left or that numbering went on from them.
    EXPECT_EQ(scalar("SELECT MAX(position) FROM playlist_songs ps JOIN playlists p ON p.id = ps.playlist_id "
                     "WHERE p.default_type = 'for_you:newly_added'"),
              1);
}

TEST_F(RegenerateTest, SwitchesAndEmptyChoicesDelete) {
    addSong("s1", "A", 1);
    regenerate();
    ASSERT_EQ(generatedTypes(), (Ids{"for_you:newly_added", "for_you:you_might_like"}));

    // Switching off one template deletes its stored playlist at the next regeneration and leaves
    // the other in place.
    values.forYouTemplateNewlyAdded = false;
    regenerate();
    EXPECT_EQ(generatedTypes(), (Ids{"for_you:you_might_like"}));

    values.forYouMaxSongs = 0;  // every choice is empty
    regenerate();
    EXPECT_EQ(generatedTypes(), Ids{});

    // Fresh settings bring back the template and the default size, so both playlists return and
    // the main switch then has something to delete.
    values = config::Settings{};
    values.forYouEnabled = true;
    regenerate();
    ASSERT_EQ(generatedTypes().size(), 2u);
    values.forYouEnabled = false;
    regenerate();
    EXPECT_EQ(generatedTypes(), Ids{});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlists WHERE default_type = 'liked'"), 1);  // never generated
}

TEST_F(RegenerateTest, AFailingBuilderIsLoggedAndLeavesItsPlaylist) {
    addSong("s1", "A", 1);
    regenerate();
    const Ids before = songsOf("for_you:newly_added");
    ASSERT_FALSE(before.empty());

    // Every builder reads the listening history.
    ASSERT_TRUE(db->exec("DROP TABLE listening_history").ok());
    // This song would enter Newly Added if its builder still worked, so an unchanged list shows
    // that the failure kept the stored playlist. The regeneration as a whole must still succeed,
    // which the helper asserts.
    addSong("s2", "A", 0);
    testsupport::CapturedLog log;
    regenerate();
    EXPECT_EQ(songsOf("for_you:newly_added"), before);
    int failures = 0;
    for (const auto& line : log.lines()) {
        // The prefix stops before the template's name, so a failure of any template counts; five
        // are expected, one for each builder.
        if (line.starts_with("for_you build failed user=u1 template=for_you:")) ++failures;
    }
    EXPECT_EQ(failures, 5);
}

}  // namespace
}  // namespace auralcrate::foryou
