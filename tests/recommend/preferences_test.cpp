// Stored preferences, their resolution against the presets and the cache match.
#include <gtest/gtest.h>

#include "recommend/preferences.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/test_database.h"

namespace auralcrate::recommend {
namespace {

// Only the mode and the three sliders are set; enabled and recResetAt keep their defaults, so two
// results differ just in the values passed here.
UserPreferences sliders(const std::string& mode, double f, double e, double r) {
    UserPreferences p;
    p.listeningMode = mode;
    p.familiarity = f;
    p.exploration = e;
    p.recency = r;
    return p;
}

// The rows fit a blend where the slider's weight is w = 2 * |slider - 0.5| and the preset gets 1 -
// w. For rediscover, whose preset familiarity is 0.7, a slider at 0.5 gives w = 0 and so 0.7, one
// at 1.0 gives 1.0, and one at 0.75 gives 0.5 * 0.7 + 0.5 * 0.75 = 0.725. Default, custom and an
// unknown mode pass the sliders through.
TEST(PreferencesTest, ResolutionBlendsSlidersWithThePreset) {
    const ListeningModePresets presets;
    struct Case {
        UserPreferences stored;
        double familiarity, exploration, recency;
    } cases[] = {
        {sliders("rediscover", 0.5, 0.5, 0.5), 0.7, 0.2, 0.0},
        {sliders("rediscover", 1.0, 0.5, 0.5), 1.0, 0.2, 0.0},
        {sliders("rediscover", 0.75, 0.5, 0.0), 0.725, 0.2, 0.0},
        {sliders("focus", 0.5, 0.0, 0.5), 0.8, 0.0, 0.5},
        {sliders("default", 0.9, 0.1, 0.3), 0.9, 0.1, 0.3},
        {sliders("no-such-mode", 0.9, 0.1, 0.3), 0.9, 0.1, 0.3},
        {sliders("custom", 0.5, 0.5, 0.5), 0.5, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        // Several rows share a mode, so the familiarity slider is added to tell them apart in a
        // failure.
        SCOPED_TRACE(c.stored.listeningMode + " " + std::to_string(c.stored.familiarity));
        const UserPreferences effective = resolvePreferences(c.stored, presets);
        EXPECT_NEAR(effective.familiarity, c.familiarity, 1e-12);
        EXPECT_NEAR(effective.exploration, c.exploration, 1e-12);
        EXPECT_NEAR(effective.recency, c.recency, 1e-12);
        // The mode is carried over as stored, even when no preset has that id.
        EXPECT_EQ(effective.listeningMode, c.stored.listeningMode);
    }
}

TEST(PreferencesTest, PresetsAreTheNineModesInRouteOrder) {
    const ListeningModePresets presets;
    std::vector<std::string> ids;
    for (const auto& preset : presets.all()) ids.push_back(preset.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"default", "focus", "discover", "party", "sleep", "background",
                                             "familiar", "rediscover", "custom"}));
    // A missing id gives a null pointer, so the assertion has to stop the test before the fields
    // are read.
    const ListeningModePreset* familiar = presets.find("familiar");
    ASSERT_NE(familiar, nullptr);
    EXPECT_EQ(familiar->name, "Familiar Only");
    EXPECT_EQ(familiar->description, "Only play songs you've already listened to");
    // Ids are matched with their case, so the capitalised form finds nothing.
    EXPECT_EQ(presets.find("Familiar"), nullptr);
}

// A user without a row is a normal outcome: the read succeeds and holds the defaults.
TEST(PreferencesTest, MissingRowGivesDefaultsAndStoredRowIsRead) {
    auto db = testsupport::openTestDatabase();
    testsupport::insertUser(*db, "u1", "alice");
    auto none = getUserPreferences(*db, "u1");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, UserPreferences{});
    EXPECT_EQ(none->listeningMode, "default");

    ASSERT_TRUE(
        db->exec("INSERT INTO user_preferences (user_id, rec_familiarity, rec_exploration, rec_recency, "
                 "rec_enabled, listening_mode, rec_reset_at) VALUES ('u1', 0.9, 0.1, 0.2, 1, 'focus', 77)")
            .ok());
    auto stored = getUserPreferences(*db, "u1");
    ASSERT_TRUE(stored.ok());
    // The braces fill the members by position, so reordering the fields of UserPreferences would
    // silently change what this compares.
    EXPECT_EQ(*stored, (UserPreferences{0.9, 0.1, 0.2, true, "focus", 77}));
}

// Without the table the query itself fails, which must stay distinct from a missing row and not
// turn into defaults.
TEST(PreferencesTest, FailedReadIsAnError) {
    auto db = testsupport::openTestDatabase();
    ASSERT_TRUE(db->exec("DROP TABLE user_preferences").ok());
    EXPECT_FALSE(getUserPreferences(*db, "u1").ok());
}

// A slider change of 0.00005 still matches while 0.0002 does not, so the tolerance lies between
// the two. Mode, reset time and the enabled flag have no such slack.
TEST(PreferencesTest, CacheMatchToleratesTinySliderChangesOnly) {
    const UserPreferences effective = sliders("default", 0.5, 0.5, 0.5);
    const cache::RecommendationPrefs stored = toCachePrefs(effective);
    EXPECT_TRUE(recommendationPrefsMatch(stored, effective));
    EXPECT_TRUE(recommendationPrefsMatch(stored, sliders("default", 0.50005, 0.5, 0.5)));
    EXPECT_FALSE(recommendationPrefsMatch(stored, sliders("default", 0.5002, 0.5, 0.5)));
    EXPECT_FALSE(recommendationPrefsMatch(stored, sliders("focus", 0.5, 0.5, 0.5)));
    UserPreferences reset = effective;
    reset.recResetAt = 5;
    EXPECT_FALSE(recommendationPrefsMatch(stored, reset));
    UserPreferences enabled = effective;
    enabled.enabled = true;
    EXPECT_FALSE(recommendationPrefsMatch(stored, enabled));
}

}  // namespace
}  // namespace auralcrate::recommend
