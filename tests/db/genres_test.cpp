/*
 * Checks the path of a genre name from canonical form through top-genre slugs to links in the
 * database. The first three suites run functions on tables of names and need no database. The
 * mapping tests open a migrated one, insert genres with addGenre, let mapGenreToTop or
 * mapAllUnmappedGenres write to genre_top_map, and read the links back through linksOf. They
 * depend on the top genres already being seeded once the database is open, since each link points
 * to one of those rows.
 */
#include "db/genres.h"

#include <regex>

#include "db/migrations/v0_5/v0_5.h"
#include "db/open.h"
#include "db/schema.h"
#include "db_fixture.h"

namespace auralcrate::db::testing {
namespace {

// ---- canonical names ----------------------------------------------------

struct CanonicalCase {
    const char* input;
    const char* taxonomy;   // canonicalizeGenre
    const char* migration;  // the migration set's own canonicalizeGenre
};

class CanonicalizeGenreTest : public ::testing::TestWithParam<CanonicalCase> {};

// Both implementations run on the same input with an expected result each, so a change that moves
// one away from the other shows up.
TEST_P(CanonicalizeGenreTest, GivesTheCanonicalName) {
    EXPECT_EQ(canonicalizeGenre(GetParam().input), GetParam().taxonomy);
    EXPECT_EQ(migrations::v0_5::canonicalizeGenre(GetParam().input), GetParam().migration);
}

// In the first case lower case, single spaces and the cut suffix leave "hip hop", which is then
// joined to "hiphop". "chill beats music" does not end in " beats" when that suffix is tried, so
// only " music" goes and no second pass follows. The last case shows that the taxonomy version
// does trim a wide space at the ends, although it keeps such characters inside a name.
INSTANTIATE_TEST_SUITE_P(
    Names, CanonicalizeGenreTest,
    ::testing::Values(CanonicalCase{"  Hip-Hop  Music  ", "hiphop", "hiphop"},
                      CanonicalCase{"R&B", "rnb", "rnb"}, CanonicalCase{"Lo-Fi Beats", "lofi", "lofi"},
                      // " beats" is cut first, then " music".
                      CanonicalCase{"lofi music beats", "lofi", "lofi"},
                      CanonicalCase{"chill beats music", "chill beats", "chill beats"},
                      CanonicalCase{"Drum_and_Bass", "drum and bass", "drum and bass"},
                      // A suffix needs its leading space.
                      CanonicalCase{"music", "music", "music"},
                      CanonicalCase{"r & b soul", "rnb soul", "rnb soul"}, CanonicalCase{"   ", "", ""},
                      CanonicalCase{"hip hop", "hiphop", "hiphop"},
                      CanonicalCase{"Synth\u2013Pop", "synth pop", "synth pop"},
                      CanonicalCase{"Post\u2014Rock", "post rock", "post rock"},
                      CanonicalCase{"Film Soundtracks", "film", "film"},
                      CanonicalCase{"Tab\tand\r\nlines\fhere", "tab and lines here", "tab and lines here"},
                      CanonicalCase{"ÄRZTE PUNK", "ärzte punk", "ärzte punk"},
                      // Only the migration set splits at every Unicode white space.
                      CanonicalCase{"deep\u00A0house", "deep\u00A0house", "deep house"},
                      CanonicalCase{"lo\u2003fi", "lo\u2003fi", "lofi"},
                      CanonicalCase{"\u3000J-Pop\u3000", "j pop", "j pop"}));

// ---- top-genre slugs ----------------------------------------------------

struct SlugCase {
    const char* name;
    std::set<std::string> slugs;
};

class MatchGenreToTopSlugsTest : public ::testing::TestWithParam<SlugCase> {};

// The sets must be equal, so an extra slug fails a case just as a missing one does.
TEST_P(MatchGenreToTopSlugsTest, CollectsTheSlugsOfEveryMatchingRule) {
    EXPECT_EQ(matchGenreToTopSlugs(GetParam().name), GetParam().slugs) << GetParam().name;
}

// Some rules look for whole words and others for text anywhere in the name, which is why "popular"
// gets nothing while "skate punk" picks up reggae. Several rules can apply at once: "k pop" gives
// both kpop and pop. "hard-rock" finds nothing because matching does not turn hyphens into spaces;
// canonicalizeGenre does that beforehand.
INSTANTIATE_TEST_SUITE_P(
    Names, MatchGenreToTopSlugsTest,
    ::testing::Values(SlugCase{"pop", {"pop"}},  // exact table: nothing else
                      SlugCase{"hip hop", {"hiphop"}}, SlugCase{"k pop", {"kpop", "pop"}},
                      SlugCase{"dance pop", {"dance", "pop"}}, SlugCase{"synthpop", {"pop", "electronic"}},
                      SlugCase{"jazz house", {"jazz", "house"}}, SlugCase{"indie rock", {"indie", "rock"}},
                      SlugCase{"popular", {}},  // pop is a whole-word rule
                      SlugCase{"dub techno", {"techno", "reggae"}}, SlugCase{"trip hop", {}},
                      SlugCase{"post rock", {"rock", "soundtrack"}},  // "ost" inside post
                      SlugCase{"skate punk", {"punk", "reggae"}},     // "ska" inside skate
                      SlugCase{"Pop", {}},                            // names are matched as stored
                      SlugCase{"city pop", {"pop", "jpop"}}, SlugCase{"lofi hip hop", {"lofi", "hiphop"}},
                      SlugCase{"emo rap", {"punk", "hiphop"}},
                      SlugCase{"alternative rock", {"alternative", "rock"}},
                      SlugCase{"electro swing", {"electronic", "jazz"}}, SlugCase{"hard-rock", {}},
                      SlugCase{"", {}}));

struct WholeWordCase {
    const char* text;
    const char* word;
    bool expected;
};

class MatchWholeWordTest : public ::testing::TestWithParam<WholeWordCase> {};

TEST_P(MatchWholeWordTest, OnlySingleSpacesBoundWords) {
    EXPECT_EQ(matchWholeWord(GetParam().text, GetParam().word), GetParam().expected)
        << GetParam().word << " in " << GetParam().text;
}

// The four matches cover the word as the entire text, at the start, at the end and in the middle.
// Punctuation is not a boundary, so "rock, pop" does not contain the word rock.
INSTANTIATE_TEST_SUITE_P(
    Words, MatchWholeWordTest,
    ::testing::Values(WholeWordCase{"indie", "indie", true}, WholeWordCase{"indie rock", "indie", true},
                      WholeWordCase{"j rock", "rock", true}, WholeWordCase{"a rock b", "rock", true},
                      WholeWordCase{"rockabilly", "rock", false}, WholeWordCase{"hard-rock", "rock", false},
                      WholeWordCase{"rock, pop", "rock", false}, WholeWordCase{"", "rock", false}));

// ---- seeding and mapping ------------------------------------------------

class GenreMappingTest : public OpenedDbTest {
protected:
    void SetUp() override {
        OpenedDbTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        // Drops what opening the database logged, so that tests can compare the complete log.
        clearLog();
    }

    void addGenre(const std::string& id, const std::string& name) {
        ASSERT_TRUE(db_->exec("INSERT INTO genres (id, name) VALUES (?, ?)", {id, name}).ok());
    }

    // Gives each link as slug:confidence:source, for example "jazz:1.0:auto". Sorting by slug
    // makes the list independent of the order in which links were inserted.
    std::vector<std::string> linksOf(const std::string& genreId) {
        return column(*db_,
                      "SELECT t.slug || ':' || m.confidence || ':' || m.source FROM genre_top_map m "
                      "JOIN top_genres t ON t.id = m.top_genre_id WHERE m.genre_id = ? ORDER BY t.slug",
                      {genreId});
    }
};

TEST_F(GenreMappingTest, TopGenresAreSeededInOrderWithStableIds) {
    auto seeded = column(*db_, "SELECT name || '=' || slug FROM top_genres ORDER BY rowid");
    // Fatal, because the lines after it index into the list.
    ASSERT_EQ(seeded.size(), 25u);
    EXPECT_EQ(seeded.front(), "Pop=pop");
    EXPECT_EQ(seeded[2], "Hip Hop=hiphop");
    EXPECT_EQ(seeded[3], "R&B=rnb");
    EXPECT_EQ(seeded[9], "Lo-fi=lofi");
    EXPECT_EQ(seeded[20], "K-Pop=kpop");
    EXPECT_EQ(seeded.back(), "Alternative=alternative");

    // The fixed 4 and the [89ab] class are the version and variant digits of a random UUID.
    const std::regex uuid4(R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$)");
    auto ids = column(*db_, "SELECT id FROM top_genres ORDER BY rowid");
    for (const auto& id : ids) EXPECT_TRUE(std::regex_match(id, uuid4)) << id;

    // Seeding again must keep the existing ids, because genre_top_map refers to top genres by id.
    ASSERT_TRUE(seedTopGenres(*db_).ok());
    EXPECT_EQ(column(*db_, "SELECT id FROM top_genres ORDER BY rowid"), ids);
}

TEST_F(GenreMappingTest, MappingTwiceAddsNoSecondLink) {
    addGenre("g1", "jazz house");
    mapGenreToTop(*db_, "g1", "jazz house");
    mapGenreToTop(*db_, "g1", "jazz house");
    EXPECT_EQ(linksOf("g1"), (std::vector<std::string>{"house:1.0:auto", "jazz:1.0:auto"}));
}

// Finding no rule is a normal result, so it leaves no log line either.
TEST_F(GenreMappingTest, NameWithoutRuleStaysUnmapped) {
    addGenre("g1", "zydeco");
    mapGenreToTop(*db_, "g1", "zydeco");
    EXPECT_TRUE(linksOf("g1").empty());
    EXPECT_TRUE(logLines().empty());
}

// mapGenreToTop accepts the database or a transaction. Given a transaction, its links share that
// transaction's fate: techno vanishes with the rollback, metal stays after the commit.
TEST_F(GenreMappingTest, MappingInsideATransactionCommitsOrRollsBackWithIt) {
    addGenre("g1", "techno");
    addGenre("g2", "metal");
    {
        auto tx = db_->begin();
        ASSERT_TRUE(tx.ok());
        mapGenreToTop(*tx, "g1", "techno");
        tx->rollback();
    }
    {
        auto tx = db_->begin();
        ASSERT_TRUE(tx.ok());
        mapGenreToTop(*tx, "g2", "metal");
        ASSERT_TRUE(tx->commit().ok());
    }
    EXPECT_TRUE(linksOf("g1").empty());
    EXPECT_EQ(linksOf("g2"), std::vector<std::string>{"metal:1.0:auto"});
}

TEST_F(GenreMappingTest, InsertFailureIsLoggedAndTheNextSlugTried) {
    // No such genre row: the foreign key refuses every link.
    mapGenreToTop(*db_, "ghost", "jazz house");
    // Two lines show that the first failure did not stop the loop. house comes before jazz because
    // the slugs are held in a sorted set.
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "Failed to map genre ghost to top genre house: FOREIGN KEY constraint failed",
                              "Failed to map genre ghost to top genre jazz: FOREIGN KEY constraint failed"}));
}

TEST_F(GenreMappingTest, OnlyGenresWithoutAnyLinkAreOfferedAgain) {
    addGenre("g1", "jazz house");
    addGenre("g2", "dub techno");
    // Links g1 to jazz only, although its name also matches house. Having one link is enough to be
    // passed over, so house is not added later. The insert leaves out confidence, and the 1.0 read
    // back is the column's default.
    ASSERT_TRUE(db_->exec("INSERT INTO genre_top_map (genre_id, top_genre_id, source) "
                          "SELECT 'g1', id, 'auto' FROM top_genres WHERE slug = 'jazz'")
                    .ok());
    ASSERT_TRUE(mapAllUnmappedGenres(*db_).ok());
    EXPECT_EQ(linksOf("g1"), std::vector<std::string>{"jazz:1.0:auto"});
    EXPECT_EQ(linksOf("g2"), (std::vector<std::string>{"reggae:1.0:auto", "techno:1.0:auto"}));
}

// Without the link table the search for unmapped genres cannot run. That error goes back to the
// caller, unlike a refused single link, which is logged and skipped.
TEST_F(GenreMappingTest, ListingFailureIsReturned) {
    ASSERT_TRUE(db_->exec("PRAGMA foreign_keys = OFF").ok());
    ASSERT_TRUE(db_->exec("DROP TABLE genre_top_map").ok());
    EXPECT_FALSE(mapAllUnmappedGenres(*db_).ok());
}

}  // namespace
}  // namespace auralcrate::db::testing
