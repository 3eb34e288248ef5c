// Song and artist hints: storage, the inferred artist dislike, and reading
// them for the recommender.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "recommend/hints.h"
#include "recommend_fixture.h"

namespace auralcrate::recommend {
namespace {

using fixtures::kUser;

// The helpers rely on addSong giving the artist named "X" the id "artist-X", the id the refresh is
// called with.
class HintsTest : public fixtures::RecommendTest {
protected:
    // An artist "artist-X" with `count` ready songs x0, x1, ...
    void artistWithSongs(int count) {
        // Ids start at x0 on each call, so a second call in one case needs the earlier songs
        // deleted first. A count of 0 adds no song.
        for (int i = 0; i < count; ++i) addSong(fmt::format("x{}", i), fmt::format("X {}", i), "X", "rock");
    }
    // Storing the song hint and refreshing the artist are separate calls; refreshing second makes
    // the returned counts include this dislike. The index must belong to a song already added,
    // since a hint on an unknown song fails.
    ArtistHintStatus dislike(int song) {
        EXPECT_TRUE(setSongHint(*db, clock, kUser, fmt::format("x{}", song), "less").ok());
        auto refresh = refreshInferredArtistHint(*db, clock, kUser, "artist-X");
        EXPECT_FALSE(refresh.error.has_value());
        return refresh.status;
    }
};

TEST_F(HintsTest, SongActionsStoreClearAndRefuse) {
    addSong("s1", "One", "A", "rock");
    // The cases run in order on the same song: "less" has to replace the row left by "more", and
    // "clear" has to remove the row left by "less". For a refused action the last three fields are
    // not looked at.
    struct Case {
        const char* action;
        bool ok;
        const char* source;
        double weight;
        double stored;  // NAN: no row
    } cases[] = {
        {"more", true, "explicit", 1, 1},
        {"less", true, "explicit", -1, -1},
        {"clear", true, "", 0, NAN},
        {"up", false, "", 0, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto change = setSongHint(*db, clock, kUser, "s1", c.action);
        ASSERT_EQ(change.ok(), c.ok);
        // A refused action carries an error and no value, so the loop must move on before change
        // is dereferenced.
        if (!c.ok) {
            EXPECT_TRUE(isInvalidHintAction(change.error()));
            continue;
        }
        EXPECT_EQ(change->source, c.source);
        EXPECT_EQ(change->weight, c.weight);
        const HintSnapshot hints = loadUserHints(*db, kUser);
        // NAN compares unequal to everything, itself included, so the marker for "no row" has to
        // be tested with isnan.
        if (std::isnan(c.stored)) {
            EXPECT_FALSE(hints.song.contains("s1"));
        } else {
            EXPECT_EQ(hints.song.at("s1"), c.stored);
        }
    }
}

TEST_F(HintsTest, ArtistActionsAcceptOnlyLessAndClear) {
    addSong("s1", "One", "A", "rock");
    // The same word is accepted for a song; for an artist it is refused as an invalid action, not
    // as a storage failure.
    auto more = setArtistHint(*db, clock, kUser, "artist-A", "more");
    ASSERT_FALSE(more.ok());
    EXPECT_TRUE(isInvalidHintAction(more.error()));
    // A dislike is stored first so that the later "clear" has a row to remove and the empty map
    // proves the removal.
    ASSERT_TRUE(setArtistHint(*db, clock, kUser, "artist-A", "less").ok());
    EXPECT_EQ(loadUserHints(*db, kUser).artist.at("artist-A"), -1);
    auto cleared = setArtistHint(*db, clock, kUser, "artist-A", "clear");
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared->weight, 0);
    EXPECT_TRUE(loadUserHints(*db, kUser).artist.empty());
}

TEST_F(HintsTest, HintsOnUnknownRowsFailTheStorageAndStoreNothing) {
    auto song = setSongHint(*db, clock, kUser, "nope", "more");
    ASSERT_FALSE(song.ok());
    // The action itself is valid here, so a caller can tell a failed write from a refused word by
    // this check.
    EXPECT_FALSE(isInvalidHintAction(song.error()));
    auto artist = setArtistHint(*db, clock, kUser, "nope", "less");
    ASSERT_FALSE(artist.ok());
    EXPECT_FALSE(isInvalidHintAction(artist.error()));
    // Clearing has nothing to insert, so an unknown artist is no error for it.
    EXPECT_TRUE(setArtistHint(*db, clock, kUser, "nope", "clear").ok());
    const HintSnapshot hints = loadUserHints(*db, kUser);
    EXPECT_TRUE(hints.song.empty());
    EXPECT_TRUE(hints.artist.empty());
}

TEST_F(HintsTest, SecondDislikeOfThreeSongsInfersTheArtistDislike) {
    artistWithSongs(3);
    ArtistHintStatus first = dislike(0);
    EXPECT_EQ(first.songCount, 3);
    // Three songs give a threshold of 2, since log2(3) is about 1.58 and rounds up. The first
    // dislike stays below it and the second reaches it, as reaching the threshold is enough.
    EXPECT_EQ(first.threshold, 2);
    EXPECT_EQ(first.dislikedCount, 1);
    EXPECT_EQ(first.inferred, 0);

    ArtistHintStatus second = dislike(1);
    EXPECT_EQ(second.dislikedCount, 2);
    EXPECT_EQ(second.inferred, kInferredArtistDislike);
    EXPECT_EQ(second.effective, kInferredArtistDislike);
    EXPECT_EQ(loadUserHints(*db, kUser).artist.at("artist-X"), kInferredArtistDislike);

    ASSERT_TRUE(setSongHint(*db, clock, kUser, "x0", "clear").ok());
    // Another refresh is run after the clear: the count falls from 2 to 1, below the threshold,
    // and the inferred row is removed again, not left from before.
    ArtistHintStatus cleared = refreshInferredArtistHint(*db, clock, kUser, "artist-X").status;
    EXPECT_EQ(cleared.dislikedCount, 1);
    EXPECT_EQ(cleared.inferred, 0);
    EXPECT_FALSE(loadUserHints(*db, kUser).artist.contains("artist-X"));
}

TEST_F(HintsTest, TwentySongsNeedFiveDislikes) {
    artistWithSongs(20);
    // For twenty songs log2 is about 4.32, which rounds up to 5, so each of the first four
    // dislikes must leave the artist without an inferred weight.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dislike(i).inferred, 0) << i;
    ArtistHintStatus fifth = dislike(4);
    EXPECT_EQ(fifth.threshold, 5);
    EXPECT_EQ(fifth.inferred, kInferredArtistDislike);
}

TEST_F(HintsTest, ThresholdGrowsWithTheLogarithmOfTheCatalogue) {
    // The pairs sit on both sides of the powers of two and match the larger of 2 and log2(songs)
    // rounded up: 8 songs give 3 and 9 give 4. The floor of 2 covers the empty catalogue and the
    // single song, where the logarithm gives no usable threshold.
    struct Case {
        int songs;
        std::int64_t threshold;
    } cases[] = {{0, 2}, {1, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16, 4}, {17, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.songs);
        // The rounds share one database, so the previous songs must go before ids from x0 are
        // added again and for the count to be this round's alone.
        ASSERT_TRUE(db->exec("DELETE FROM songs").ok());
        artistWithSongs(c.songs);
        EXPECT_EQ(refreshInferredArtistHint(*db, clock, kUser, "artist-X").status.threshold, c.threshold);
    }
}

TEST_F(HintsTest, ExplicitArtistHintOverridesTheInferredOne) {
    artistWithSongs(3);
    dislike(0);
    dislike(1);
    // The explicit dislike is stored beside the inferred one: the refresh still reports both
    // weights, but the effective weight and the loaded snapshot take the explicit one.
    ASSERT_TRUE(setArtistHint(*db, clock, kUser, "artist-X", "less").ok());
    ArtistHintStatus both = refreshInferredArtistHint(*db, clock, kUser, "artist-X").status;
    EXPECT_EQ(both.explicitWeight, -1);
    EXPECT_EQ(both.inferred, kInferredArtistDislike);
    EXPECT_EQ(both.effective, -1);
    EXPECT_EQ(loadUserHints(*db, kUser).artist.at("artist-X"), -1);

    // Clearing removes just the explicit hint. Two of the three songs are still disliked, so the
    // inferred weight takes effect again.
    ASSERT_TRUE(setArtistHint(*db, clock, kUser, "artist-X", "clear").ok());
    ArtistHintStatus inferredOnly = refreshInferredArtistHint(*db, clock, kUser, "artist-X").status;
    EXPECT_EQ(inferredOnly.explicitWeight, 0);
    EXPECT_EQ(inferredOnly.effective, kInferredArtistDislike);
    EXPECT_EQ(loadUserHints(*db, kUser).artist.at("artist-X"), kInferredArtistDislike);
}

TEST_F(HintsTest, FailedRefreshReportsHowFarItGot) {
    artistWithSongs(3);
    dislike(0);
    dislike(1);
    // The table is dropped after the dislikes because each of them refreshes the artist and
    // expects that to succeed.
    ASSERT_TRUE(db->exec("DROP TABLE user_artist_hints").ok());
    ArtistHintRefresh refresh = refreshInferredArtistHint(*db, clock, kUser, "artist-X");
    ASSERT_TRUE(refresh.error.has_value());
    // The song counts are filled in before the failure and are still returned with the error. The
    // inferred weight stays 0 although two dislikes reach the threshold, because it could not be
    // stored.
    EXPECT_EQ(refresh.status.songCount, 3);
    EXPECT_EQ(refresh.status.dislikedCount, 2);
    EXPECT_EQ(refresh.status.inferred, 0);
}

TEST_F(HintsTest, WeightsAreClampedWhenRead) {
    addSong("s1", "One", "A", "rock");
    // The rows are written with plain SQL because the hint functions take an action word, not a
    // weight, and so could not store 5 or -3.
    ASSERT_TRUE(
        db->exec("INSERT INTO user_song_hints (user_id, song_id, weight, updated_at) VALUES (?, 's1', 5, 1)",
                 {kUser})
            .ok());
    ASSERT_TRUE(db->exec("INSERT INTO user_artist_hints (user_id, artist_id, weight, updated_at, source) "
                         "VALUES (?, 'artist-A', -3, 1, 'inferred')",
                         {kUser})
                    .ok());
    const HintSnapshot hints = loadUserHints(*db, kUser);
    EXPECT_EQ(hints.song.at("s1"), 1);
    EXPECT_EQ(hints.artist.at("artist-A"), -1);
    // The listing reads the rows by its own call, so it is checked for the same limit: -3 becomes
    // -1 here too.
    const auto listed = listArtistHints(*db, kUser);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].weight, -1);
    EXPECT_EQ(listed[0].source, "inferred");
}

TEST_F(HintsTest, FailingSongHintReadSkipsTheArtistHints) {
    addSong("s1", "One", "A", "rock");
    ASSERT_TRUE(setArtistHint(*db, clock, kUser, "artist-A", "less").ok());
    ASSERT_TRUE(db->exec("DROP TABLE user_song_hints").ok());
    // The artist dislike is still in its table, yet the snapshot comes back without it: a failed
    // song read yields no artist hints, and loadUserHints reports no error of its own.
    EXPECT_TRUE(loadUserHints(*db, kUser).artist.empty());
}

}  // namespace
}  // namespace auralcrate::recommend
