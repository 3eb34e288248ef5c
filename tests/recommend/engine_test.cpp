// Candidates, features and orders of a computed recommendation list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "recommend/hints.h"
#include "recommend_fixture.h"

namespace auralcrate::recommend {
namespace {

using fixtures::kDay;
using fixtures::kUser;

// Builds small libraries whose songs differ in one respect and checks how that shows in the
// recommended order or in the diagnostics rows. recommended() gives the final ids, while
// diagnostics() exposes the features behind them, such as play count, affinity, genre match and
// hint bias. Diagnostics have a row for each primary artist of a song, but the list holds a song
// once. Listen ages are given in seconds before the fixture's kNow, so the decay figures are
// exact.
class EngineTest : public fixtures::RecommendTest {};

// For tests where the order is not the point. A set hides duplicates, so a count has to be checked
// on the vector.
std::set<std::string> asSet(const std::vector<std::string>& ids) {
    return {ids.begin(), ids.end()};
}

// "none" has no genre of its own or through an artist, and "pending" has one but is not ready, so
// both stay out.
TEST_F(EngineTest, EveryReadySongWithOwnOrArtistGenreIsACandidate) {
    addSong("own", "Own", "A", "rock");
    addSong("none", "None", "B", "");
    addSong("pending", "Pending", "C", "rock");
    ASSERT_TRUE(db->exec("UPDATE songs SET status = 'pending' WHERE id = 'pending'").ok());
    // Genre only through a featured (not primary) artist.
    addSong("featured", "Featured", "D", "");
    testsupport::insertArtist(*db, "artist-guest", "Guest");
    testsupport::linkSongArtist(*db, "featured", "artist-guest", false, 1);
    testsupport::linkArtistGenre(*db, "artist-guest", "jazz");

    EXPECT_EQ(asSet(recommended()), (std::set<std::string>{"own", "featured"}));
}

TEST_F(EngineTest, LibraryWithoutGenresRecommendsNothing) {
    addSong("s1", "One", "A", "");
    addSong("s2", "Two", "B", "");
    EXPECT_TRUE(recommended(10).empty());
}

// s1 and s2 are one song apart from case; which of them is kept is left open. s3 has the same
// artist but another title and stays.
TEST_F(EngineTest, TitlesAndArtistsDifferingOnlyInCaseGiveOneId) {
    addSong("s1", "Song", "Artist", "rock");
    addSong("s2", "SONG", "artist", "rock");
    addSong("s3", "Other", "Artist", "rock");
    const auto ids = recommended();
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_TRUE(asSet(ids).contains("s3"));
}

// One hint is on a song and the other on an artist, whose id is the name with "artist-" in front.
// The shorter request returns the start of the same order.
TEST_F(EngineTest, HintsDecideTheOrderWhenEverythingElseIsNeutral) {
    addSong("plain", "Plain", "A", "rock");
    addSong("liked", "Liked", "B", "rock");
    addSong("disliked", "Disliked", "C", "rock");
    ASSERT_TRUE(setSongHint(*db, clock, kUser, "liked", "more").ok());
    ASSERT_TRUE(setArtistHint(*db, clock, kUser, "artist-C", "less").ok());
    EXPECT_EQ(recommended(), (std::vector<std::string>{"liked", "plain", "disliked"}));
    EXPECT_EQ(recommended(2), (std::vector<std::string>{"liked", "plain"}));
}

TEST_F(EngineTest, FamiliarityFavoursSongsPlayedOften) {
    addSong("new", "New", "A", "rock");
    addSong("often", "Often", "B", "rock");
    // Ten listens within the last ten hours, so decay takes almost nothing off them. Only the
    // familiarity slider changes afterwards, and going from 0.9 to 0.1 reverses the order.
    for (int i = 0; i < 10; ++i) listen("often", (i + 1) * 3600);
    setPreferences(0.9, 0.5, 0.5, "default");
    EXPECT_EQ(recommended(), (std::vector<std::string>{"often", "new"}));
    setPreferences(0.1, 0.5, 0.5, "default");
    EXPECT_EQ(recommended(), (std::vector<std::string>{"new", "often"}));
}

TEST_F(EngineTest, PlayCountsDecayLinearlyAndOldListensStillSetLastPlayed) {
    addSong("s1", "One", "A", "rock");
    listen("s1", 15 * kDay);  // half of the 30 decay days: weighs 0.5
    listen("s1", 45 * kDay);  // beyond the decay: weighs nothing
    const auto rows = diagnostics();
    const auto* s1 = find(rows, "s1");
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->playCount, 1);  // 0.5 rounds away from zero
    EXPECT_NEAR(s1->lastPlayedDays, 15.0, 1e-9);

    // Removes the listen of 15 days ago and leaves the one of 45. It adds nothing to the play
    // count but still sets the last played time, which has no such limit.
    ASSERT_TRUE(
        db->exec("DELETE FROM listening_history WHERE played_at > ?", {fixtures::kNow - 20 * kDay}).ok());
    const auto later = diagnostics();
    const auto* old = find(later, "s1");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->playCount, 0);
    EXPECT_NEAR(old->lastPlayedDays, 45.0, 1e-9);
}

// The reset lies a day ahead, so every listen is older and ignored. With no listen left, the days
// since last played are taken from the song's added_at, here 10, and affinity is the neutral 0.5.
TEST_F(EngineTest, ResetInTheFutureTreatsEverySongAsNeverHeard) {
    addSong("s1", "One", "A", "rock");
    ASSERT_TRUE(db->exec("UPDATE songs SET added_at = ?", {fixtures::kNow - 10 * kDay}).ok());
    listen("s1", 3600, true);
    setPreferences(0.5, 0.5, 0.5, "default", fixtures::kNow + kDay);
    const auto rows = diagnostics();
    const auto* s1 = find(rows, "s1");
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->playCount, 0);
    EXPECT_NEAR(s1->lastPlayedDays, 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(s1->affinityScore, 0.5);
}

TEST_F(EngineTest, AffinityReadsTheListensOfTheModeOrAllWhenTheModeHasNone) {
    // Decay would make each listen weigh slightly less than 1 and spoil the round fractions below.
    withoutDecay();
    addSong("s1", "One", "A", "rock");
    listen("s1", 3600, true, "focus");
    listen("s1", 7200, false, "party");
    setPreferences(0.5, 0.5, 0.5, "focus");
    // Song, artist and genre each 1 skip of 1: (1 - 1 + 1) / 3.
    EXPECT_NEAR(find(diagnostics(), "s1")->affinityScore, 1.0 / 3, 1e-9);
    // No listen in "sleep": every listen counts, 1 skip of 2: (2 - 1 + 1) / 4.
    EXPECT_NEAR(find(diagnostics("sleep"), "s1")->affinityScore, 0.5, 1e-9);
    // In "party" the one listen was not skipped: (1 - 0 + 1) / 3. The skip made in "focus" is left
    // out because the mode has a listen of its own.
    setPreferences(0.5, 0.5, 0.5, "party");
    EXPECT_NEAR(find(diagnostics(), "s1")->affinityScore, 2.0 / 3, 1e-9);
}

// The context song has the top genres rock and pop. A song with both scores 1, one with only pop
// 0.5, and one with neither 0.
TEST_F(EngineTest, GenreMatchComparesTopGenresWithTheContextSong) {
    addSong("context", "Context", "A", "rock");
    testsupport::mapGenreToTopGenre(*db, "pop", "pop");
    testsupport::linkSongGenre(*db, "context", "pop");
    addSong("both", "Both", "B", "rock");
    testsupport::linkSongGenre(*db, "both", "pop");
    addSong("half", "Half", "C", "pop");
    addSong("other", "Other", "D", "jazz");
    // No genre of its own: its primary artist's genres stand in.
    addSong("through-artist", "Through", "E", "");
    testsupport::linkArtistGenre(*db, "artist-E", "rock");
    testsupport::linkArtistGenre(*db, "artist-E", "pop");

    const auto rows = diagnostics("", "context");
    EXPECT_DOUBLE_EQ(find(rows, "both")->genreMatch, 1.0);
    EXPECT_DOUBLE_EQ(find(rows, "half")->genreMatch, 0.5);
    EXPECT_DOUBLE_EQ(find(rows, "other")->genreMatch, 0.0);
    EXPECT_DOUBLE_EQ(find(rows, "through-artist")->genreMatch, 1.0);
    // Without a context song there is nothing to compare with, so even this full match gets the
    // neutral 0.5.
    EXPECT_DOUBLE_EQ(find(diagnostics(), "both")->genreMatch, 0.5);
}

// The duet has two primary artists and so two rows, each scored with that artist's hint. A has
// none and stays at 0.5; the "less" on B gives a bias of -0.55, which lowers the score by 0.121 to
// 0.379.
TEST_F(EngineTest, DiagnosticsListEveryPrimaryLinkSortedByScore) {
    addSong("duet", "Duet", "A", "rock");
    ensureArtist("B");
    testsupport::linkSongArtist(*db, "duet", "artist-B", true, 1);
    addSong("solo", "Solo", "C", "rock");
    ASSERT_TRUE(setArtistHint(*db, clock, kUser, "artist-B", "less").ok());
    ASSERT_TRUE(setSongHint(*db, clock, kUser, "solo", "more").ok());

    const auto rows = diagnostics();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "solo");
    EXPECT_NEAR(rows[0].score, 0.665, 1e-9);
    EXPECT_EQ(rows[1].id, "duet");
    EXPECT_NEAR(rows[1].score, 0.5, 1e-9);
    EXPECT_EQ(rows[2].id, "duet");
    EXPECT_NEAR(rows[2].score, 0.379, 1e-9);
    EXPECT_NEAR(rows[2].hintBias, -0.55, 1e-12);

    // The limit applies to rows, so 1 leaves a single row of the three.
    auto limited = getRecommendationDiagnostics(engine, kUser, "", "", 1);
    ASSERT_TRUE(limited.ok());
    EXPECT_EQ(limited->size(), 1u);
    // The list itself holds the duet once.
    EXPECT_EQ(recommended(), (std::vector<std::string>{"solo", "duet"}));
}

TEST_F(EngineTest, FailedSongReadIsAnError) {
    addSong("s1", "One", "A", "rock");
    // Renaming the table makes the song query fail. Both calls must report that as an error, not
    // as an empty list, which is the valid answer for a library without genres.
    ASSERT_TRUE(db->exec("ALTER TABLE songs RENAME TO songs_gone").ok());
    EXPECT_FALSE(getRecommendedSongs(engine, kUser, "", 10).ok());
    EXPECT_FALSE(getRecommendationDiagnostics(engine, kUser, "", "", 10).ok());
}

}  // namespace
}  // namespace auralcrate::recommend
