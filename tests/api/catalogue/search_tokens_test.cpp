#include "api/catalogue/search_tokens.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace auralcrate::api {
namespace {

struct TokenCase {
    std::string query;
    std::vector<std::string> patterns;  // longest first; ties in the order found
};

class GenreTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(GenreTokens, FollowTheQueryWordsAndRuns) {
    EXPECT_EQ(buildNormalizedGenrePatterns(GetParam().query), GetParam().patterns);
}

INSTANTIATE_TEST_SUITE_P(Queries, GenreTokens,
                         ::testing::Values(
                             // The whole query and its one word give the same token, kept once.
                             TokenCase{"Hip-Hop", {"%hiphop%"}},
                             // Two words: the pair loses its blank and equals the whole query.
                             TokenCase{"hip hop", {"%hiphop%", "%hip%", "%hop%"}},
                             // Shorter than 2 bytes: no token.
                             TokenCase{"a", {}}, TokenCase{"a b", {"%ab%"}},
                             // Punctuation and wildcards are no letters.
                             TokenCase{"!!! --- ...", {}}, TokenCase{"%", {}}, TokenCase{"%_%", {}},
                             // Letters and digits of any script count; lower-casing is per code point.
                             TokenCase{"Müßig 東京", {"%müßig東京%", "%müßig%", "%東京%"}},
                             TokenCase{"ÉLAN", {"%élan%"}}, TokenCase{"2Pac ٣", {"%2pac٣%", "%2pac%", "%٣%"}},
                             // Bytes that are no UTF-8 are dropped, not kept.
                             TokenCase{"\xFF\xFE", {}}, TokenCase{"r\xFFock", {"%rock%"}}));

TEST(GenreTokens, SixWordsKeepTheTwelveLongestCandidates) {
    // 1 + 6 + 5 + 4 + 3 = 19 distinct candidates; runs of five words are none
    // of them, though they would be among the longest.
    const auto patterns = buildNormalizedGenrePatterns("one two three four five six");
    ASSERT_EQ(patterns.size(), kMaxGenreTokens);
    EXPECT_EQ(patterns.front(), "%onetwothreefourfivesix%");
    const std::set<std::string> kept(patterns.begin(), patterns.end());
    const std::set<std::string> expected = {"%onetwothreefourfivesix%",
                                            "%threefourfivesix%",
                                            "%twothreefourfive%",
                                            "%onetwothreefour%",
                                            "%threefourfive%",
                                            "%twothreefour%",
                                            "%onetwothree%",
                                            "%fourfivesix%",
                                            "%threefour%",
                                            "%twothree%",
                                            "%fourfive%",
                                            "%fivesix%"};
    EXPECT_EQ(kept, expected);
    for (std::size_t i = 1; i < patterns.size(); ++i) EXPECT_GE(patterns[i - 1].size(), patterns[i].size());
}

TEST(GenreTokens, NormalisingKeepsOnlyLowerCaseLettersAndDigits) {
    EXPECT_EQ(normalizeGenreSearchToken("Drum & Bass / 2-Step_UK"), "drumbass2stepuk");
    EXPECT_EQ(normalizeGenreSearchToken("ROCK\u00A0N\u3000ROLL"), "rocknroll");
    EXPECT_EQ(normalizeGenreSearchToken(""), "");
}

TEST(GenreMatchClause, ComparesTheRawPatternAndEachTokenOnTheNormalisedColumn) {
    db::Params params;
    const std::string clause = buildGenreMatchClause("g.name", "%Hip-Hop%", {"%hiphop%", "%hip%"}, params);
    const std::string normalized =
        "LOWER(REPLACE(REPLACE(REPLACE(REPLACE(g.name, '-', ''), ' ', ''), '_', ''), '/', ''))";
    EXPECT_EQ(clause, "(g.name LIKE ? OR " + normalized + " LIKE ? OR " + normalized + " LIKE ?)");
    EXPECT_EQ(params, (db::Params{std::string("%Hip-Hop%"), std::string("%hiphop%"), std::string("%hip%")}));
}

TEST(GenreMatchClause, WithoutTokensHoldsOnlyTheRawPattern) {
    db::Params params{std::int64_t{7}};
    EXPECT_EQ(buildGenreMatchClause("name", "%a%", {}, params), "(name LIKE ?)");
    EXPECT_EQ(params, (db::Params{std::int64_t{7}, std::string("%a%")}));
}

}  // namespace
}  // namespace auralcrate::api
