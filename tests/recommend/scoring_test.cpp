// The score of one candidate and the weighted shuffle.
#include <gtest/gtest.h>

#include <vector>

#include "recommend/affinity.h"
#include "recommend/scoring.h"

namespace auralcrate::recommend {
namespace {

// Sliders left at 0.5 are neutral, which lets a test bring in one term at a time.
UserPreferences effective(double f, double e, double r) {
    UserPreferences p;
    p.familiarity = f;
    p.exploration = e;
    p.recency = r;
    return p;
}

// A lastPlayedDays of 0 stands for never played, and the recency then falls back on the fixed
// addedDays of 100. The play count does not decide this: a song with 0 plays and 30 days is scored
// by its 30 days.
SongContext song(double plays, double lastPlayedDays, double affinity) {
    SongContext c;
    c.id = "s";
    c.playCount = plays;
    c.lastPlayedDays = lastPlayedDays;
    c.addedDays = 100;
    c.affinityScore = affinity;
    return c;
}

// The expected values fit a weighted mean: the affinity weighs 0.4 and each slider term weighs 2 *
// |slider - 0.5|, so neutral sliders leave just the affinity. Five plays give a familiarity of
// 0.5, hence (0.8 * 0.5 + 0.4 * 0.8) / 1.2 = 0.6. At 30 days the recency is 1 / (30 / 30 + 1) =
// 0.5, hence (0.5 + 0.2) / 1.4 = 0.5 on either side of the slider.
TEST(ScoringTest, BaseScoresWithoutNoise) {
    FixedRandomSource noNoise(0.5);
    // The hints shift the finished mean and are not averaged into it: from a base of 0.5, the song
    // hint leads to 0.665 and the negative artist hint to 0.379.
    SongContext hinted = song(0, 0, 0.5);
    hinted.songHint = 1;
    SongContext artistHinted = song(0, 0, 0.5);
    artistHinted.artistHint = -1;
    // Ages are in days, so one hour is a twenty-fourth.
    const double hour = 1.0 / 24;
    struct Case {
        const char* name;
        SongContext candidate;
        UserPreferences prefs;
        double score;
    } cases[] = {
        {"familiar, 5 plays, affinity 0.8", song(5, 1, 0.8), effective(0.9, 0.5, 0.5), 0.6},
        {"recency 1.0, 30 days", song(0, 30, 0.5), effective(0.5, 0.5, 1.0), 0.5},
        {"recency 0.0, 30 days", song(0, 30, 0.5), effective(0.5, 0.5, 0.0), 0.5},
        {"recency 1.0, one hour", song(0, hour, 0.5), effective(0.5, 0.5, 1.0),
         (1.0 / (hour / 30 + 1) + 0.2) / 1.4},
        {"recency 0.0, one hour", song(0, hour, 0.5), effective(0.5, 0.5, 0.0),
         (1 - 1.0 / (hour / 30 + 1) + 0.2) / 1.4},
        {"all neutral is the affinity", song(3, 2, 0.7), effective(0.5, 0.5, 0.5), 0.7},
        {"song hint +1", hinted, effective(0.5, 0.5, 0.5), 0.5 + 0.165},
        {"artist hint -1", artistHinted, effective(0.5, 0.5, 0.5), 0.5 - 0.121},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(scoreSongWithBreakdown(c.candidate, c.prefs, noNoise).score, c.score, 1e-9);
    }
}

TEST(ScoringTest, TermsFollowTheSliderSide) {
    FixedRandomSource noNoise(0.5);
    // Twelve plays already reach the full familiarity of 1.0, and no plays give 0.0.
    const auto often = scoreSongWithBreakdown(song(12, 1, 0.5), effective(0.9, 0.5, 0.5), noNoise);
    const auto never = scoreSongWithBreakdown(song(0, 1, 0.5), effective(0.9, 0.5, 0.5), noNoise);
    EXPECT_DOUBLE_EQ(often.familiarity, 1.0);
    EXPECT_DOUBLE_EQ(never.familiarity, 0.0);

    // An hour is 1/24 of a day, so the recency is 1 / (1/720 + 1), about 0.9986. With the slider
    // on the other side the term is turned round to one minus that, about 0.0014.
    const auto hour = scoreSongWithBreakdown(song(0, 1.0 / 24, 0.5), effective(0.5, 0.5, 1.0), noNoise);
    EXPECT_NEAR(hour.recency, 0.9986, 1e-4);
    const auto hourOld = scoreSongWithBreakdown(song(0, 1.0 / 24, 0.5), effective(0.5, 0.5, 0.0), noNoise);
    EXPECT_NEAR(hourOld.recency, 0.0014, 1e-4);

    // The same full genre match counts for less when the slider leans towards exploration: 0.7 at
    // 0.9, against 1.0 at 0.1.
    SongContext matching = song(0, 1, 0.5);
    matching.genreMatch = 1.0;
    EXPECT_DOUBLE_EQ(scoreSongWithBreakdown(matching, effective(0.5, 0.9, 0.5), noNoise).exploration, 0.7);
    EXPECT_DOUBLE_EQ(scoreSongWithBreakdown(matching, effective(0.5, 0.1, 0.5), noNoise).exploration, 1.0);

    // Never played: the recency uses the days since the song was added.
    const auto unplayed = scoreSongWithBreakdown(song(0, 0, 0.5), effective(0.5, 0.5, 1.0), noNoise);
    EXPECT_DOUBLE_EQ(unplayed.recency, 1 / (100.0 / 30 + 1));
}

TEST(ScoringTest, HintBiasIsClampedAndTheBaseStaysWithinRange) {
    FixedRandomSource noNoise(0.5);
    // Neutral sliders make the affinity of 1.0 the whole base, so a positive hint would push the
    // score past 1 if it were not capped.
    SongContext both = song(0, 1, 1.0);
    both.songHint = 1;
    both.artistHint = 1;
    const auto parts = scoreSongWithBreakdown(both, effective(0.5, 0.5, 0.5), noNoise);
    // Both hints together stop at a bias of 1.0, so they cannot add up beyond the range of a
    // single full hint.
    EXPECT_DOUBLE_EQ(parts.hintBias, 1.0);
    EXPECT_DOUBLE_EQ(parts.score, 1.0);
}

// The random value is centred on 0.5 and scaled by 0.1: 0.0 takes 0.05 away, and 0.999999 adds
// 0.0499999, which is why the upper check needs a wider tolerance.
TEST(ScoringTest, NoiseMovesTheScoreByAtMostFiveHundredths) {
    FixedRandomSource low(0.0);
    FixedRandomSource high(0.999999);
    EXPECT_NEAR(scoreSongWithBreakdown(song(0, 1, 0.5), effective(0.5, 0.5, 0.5), low).score, 0.45, 1e-12);
    EXPECT_NEAR(scoreSongWithBreakdown(song(0, 1, 0.5), effective(0.5, 0.5, 0.5), high).score, 0.55, 1e-6);
}

TEST(ScoringTest, ShuffleOrdersHighestFirstAndKeepsTies) {
    FixedRandomSource equalBonus(0.5);
    std::vector<ScoredSong> songs{
        {"a", "", "", 0.5}, {"b", "", "", 0.7}, {"c", "", "", 0.5}, {"d", "", "", 0.9}};
    // Sorts in place. With equal bonuses the order follows the scores, and a stays ahead of c
    // because the two tie at 0.5 and came in that order.
    shuffleWithWeights(songs, equalBonus);
    std::vector<std::string> order;
    for (const auto& s : songs) order.push_back(s.id);
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "a", "c"}));
    // The shuffle writes its result back: d goes in with 0.9 and comes out with 1.0.
    EXPECT_DOUBLE_EQ(songs.front().score, 1.0);
}

// A term without a value is left out of the mean and not counted as zero. The genre term is itself
// a mean over the genres that have a value: jazz has none, so 0.2 and 0.4 give 0.3, and the whole
// is (0.9 + 0.3 + 0.3) / 3 = 0.5.
TEST(AffinityTest, ScoreIsTheMeanOfThePresentTerms) {
    LibrarySnapshot library;
    library.addPrimaryLink("s", "a");
    library.addPrimaryLink("other", "b");
    const std::string_view genres[] = {"rock", "pop", "jazz"};
    for (const auto& genre : genres) library.addArtistGenre("a", genre);
    // The lookups are dereferenced unchecked, which holds because the links above registered both
    // songs and both artists.
    const SongIndex s = *library.findSong("s"), other = *library.findSong("other");
    const ArtistIndex a = *library.findArtist("a"), b = *library.findArtist("b");
    // The artist's top genres, in the order they were added.
    const std::vector<TopGenreIndex> topGenres = library.songTopGenres(s, a);
    ASSERT_EQ(topGenres.size(), 3u);
    const TopGenreIndex rock = topGenres[0], pop = topGenres[1], jazz = topGenres[2];

    // The vectors are indexed directly by the library's numbers, so they are sized after the
    // library is complete. An empty entry means no data.
    UserAffinity affinity{std::vector<std::optional<double>>(library.songCount()),
                          std::vector<std::optional<double>>(library.artistCount()),
                          std::vector<std::optional<double>>(library.topGenreCount())};
    affinity.song[s] = 0.9;
    affinity.artist[a] = 0.3;
    affinity.genre[rock] = 0.2;
    affinity.genre[pop] = 0.4;
    EXPECT_DOUBLE_EQ(calculateAffinityScore(s, a, {rock, pop, jazz}, affinity), (0.9 + 0.3 + 0.3) / 3);
    EXPECT_DOUBLE_EQ(calculateAffinityScore(s, std::nullopt, {}, affinity), 0.9);
    EXPECT_DOUBLE_EQ(calculateAffinityScore(other, a, {jazz}, affinity), 0.3);
    // No term is present here, so the result is the neutral 0.5.
    EXPECT_DOUBLE_EQ(calculateAffinityScore(other, b, {jazz}, affinity), 0.5);
}

// The values fit (weight - skipped + 1) / (weight + 2): weight 2 without skips gives 3/4, with
// both skipped 1/4, and no weight at all 1/2. Few listens thus never reach 0 or 1.
TEST(AffinityTest, RateIsSmoothedAndNeutralWithoutWeight) {
    EXPECT_DOUBLE_EQ(smoothedNonSkipRate({0, 0, true}), 0.5);
    EXPECT_DOUBLE_EQ(smoothedNonSkipRate({2, 0, true}), 0.75);
    EXPECT_DOUBLE_EQ(smoothedNonSkipRate({2, 2, true}), 0.25);
}

TEST(AffinityTest, ModeListensWinAndAllListensStandInWhenTheModeHasNone) {
    LibrarySnapshot library;
    library.addPrimaryLink("s1", "a1");
    const std::string_view rock = "rock";
    library.addSongGenre("s1", &rock);
    library.addCandidate("s2", "Two", "A2", 0);
    const SongIndex s1 = *library.findSong("s1"), s2 = *library.findSong("s2");

    ListenTotals totals;
    // The inMode totals stay empty, so the listens of other modes are used: (4 - 4 + 1) / (4 + 2)
    // = 1/6 for the song, its artist and its genre.
    totals["s1"].all = {4, 4, true};  // four skips in other modes
    const UserAffinity fallback = getUserAffinity(numberListens(totals, library), library);
    // A missing value becomes -1, which no rate can equal, so the check fails cleanly instead of
    // reading an empty optional.
    EXPECT_DOUBLE_EQ(fallback.song[s1].value_or(-1), 1.0 / 6);
    EXPECT_DOUBLE_EQ(fallback.artist[*library.findArtist("a1")].value_or(-1), 1.0 / 6);
    ASSERT_EQ(library.songTopGenres(s1, std::nullopt).size(), 1u);  // rock
    EXPECT_DOUBLE_EQ(fallback.genre[library.songTopGenres(s1, std::nullopt)[0]].value_or(-1), 1.0 / 6);

    // One song with listens in the mode switches the whole calculation to mode listens, so s1
    // loses the value it had a moment ago.
    totals["s2"].inMode = {2, 0, true};
    totals["s2"].all = {2, 0, true};
    const UserAffinity inMode = getUserAffinity(numberListens(totals, library), library);
    EXPECT_FALSE(inMode.song[s1].has_value());
    EXPECT_DOUBLE_EQ(inMode.song[s2].value_or(-1), 0.75);
}

TEST(AffinityTest, ListensOfSongsTheLibraryDoesNotKnowStillDecideTheMode) {
    LibrarySnapshot library;
    library.addPrimaryLink("s1", "a1");
    ListenTotals totals;
    totals["s1"].all = {2, 2, true};
    totals["gone"].inMode = {1, 0, true};  // a song without links, genres or candidate row
    totals["gone"].all = {1, 0, true};
    // The unknown song gets no place in inOrder, as it has no number in the library, yet its mode
    // listen still sets anyInMode.
    const ListenedSongs listened = numberListens(totals, library);
    EXPECT_TRUE(listened.anyInMode);
    EXPECT_EQ(listened.inOrder.size(), 1u);
    // s1 has no listen in the mode, so it weighs nothing.
    EXPECT_FALSE(getUserAffinity(listened, library).song[*library.findSong("s1")].has_value());
}

}  // namespace
}  // namespace auralcrate::recommend
