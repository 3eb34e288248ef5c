/*
 * Runs the settings store against an SQL database and the Settings struct on its own. Store tests
 * either put raw text into the settings table with storeRow and load it through store.get, or save
 * with store.set and inspect the raw rows. Both parameterized store suites inherit the same
 * fixture, so each case gets a new database. JSON output and normalization are tested on plain
 * Settings objects. Together the tests fix a split of duties: loading lets out-of-range numbers
 * through as stored, and normalize brings them back into range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "config/settings.h"
#include "config/settings_store.h"
#include "testsupport/test_database.h"

namespace auralcrate::config {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // Writes past the store, so a test can place text that set would not produce, such as "abc"
    // for a number. ASSERT_TRUE returns from this helper only: a failed insert marks the test as
    // failed, but the calling test keeps running.
    void storeRow(const std::string& key, const std::string& value) {
        auto r = db->exec("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, value});
        ASSERT_TRUE(r.ok()) << r.error().message;
    }
    // Uses EXPECT_TRUE because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    Settings read() {
        Settings s;
        auto status = store.get(s);
        EXPECT_TRUE(status.ok());
        return s;
    }
    // Reads the table past the store, so assertions see the exact stored text, including rows for
    // keys that the store does not write itself.
    std::map<std::string, std::string> rows() {
        std::map<std::string, std::string> out;
        auto r = db->query("SELECT key, value FROM settings");
        EXPECT_TRUE(r.ok());
        for (const auto& row : r->rows) out[row.text(0)] = row.text(1);
        return out;
    }

    // Must stay declared before store: members are initialized in declaration order and store is
    // built from *db. Destruction runs in reverse, so the store goes before its database.
    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
    SettingsStore store{*db};
};

// The comparison with Settings{} would still hold if a default changed, so the literal checks
// after it pin a sample of the default values themselves.
TEST_F(SettingsStoreTest, FreshDatabaseGivesTheDefaults) {
    Settings s = read();
    EXPECT_EQ(s, Settings{});
    EXPECT_EQ(s.unprocessedDir, "./unprocessed");
    EXPECT_EQ(s.opusKbps, 128);
    EXPECT_EQ(s.targetLufs, -14);
    EXPECT_TRUE(s.allowUserFlags);
    EXPECT_FALSE(s.registrationEnabled);
    EXPECT_TRUE(s.forYouTemplateFavoritesMix);
}

TEST_F(SettingsStoreTest, SetWritesEveryKeyInStorageForm) {
    Settings s;
    // Three decimals on purpose of the check below: reals are stored with two, so -23.456 becomes
    // "-23.46" and reads back as -23.46, not as the value that was set.
    s.targetLufs = -23.456;
    s.spotifyClientSecret = "";
    s.parallel = -3;
    s.registrationEnabled = true;
    ASSERT_TRUE(store.set(s).ok());

    auto stored = rows();
    // One row per key of the JSON form, fields left at their defaults included. A new setting
    // changes this count and the key list in the JSON test.
    EXPECT_EQ(stored.size(), 32u);
    EXPECT_EQ(stored["targetLufs"], "-23.46");
    // Reals are padded to two decimals, so the default of -1 is stored as "-1.00".
    EXPECT_EQ(stored["truePeakLimit"], "-1.00");
    EXPECT_EQ(stored["parallel"], "-3");
    EXPECT_EQ(stored["registrationEnabled"], "true");
    EXPECT_EQ(stored["reconvertOpus"], "false");
    EXPECT_EQ(stored["spotifyClientSecret"], "");
    EXPECT_EQ(stored["musicbrainzEnabled"], "false");
    // The old spelling is understood when reading but not written. count is used because
    // operator[] would insert an empty entry for an absent key.
    EXPECT_EQ(stored.count("allow_user_flags"), 0u);

    Settings back = read();
    EXPECT_DOUBLE_EQ(back.targetLufs, -23.46);
    EXPECT_EQ(back.parallel, -3);  // nothing is clamped on the way in or out
    EXPECT_TRUE(back.registrationEnabled);
}

// Only fields moved off their defaults prove anything here, since a row that set skipped would
// read back as the default and still compare equal.
TEST_F(SettingsStoreTest, RoundTripKeepsEveryField) {
    Settings s;
    s.unprocessedDir = "/music/in";
    s.spotifyClientId = "id";
    s.spotifyClientSecret = "secret";
    s.opusKbps = 256;
    // Survives the two-decimal storage form exactly. A value such as -0.123 would come back as
    // -0.12 and fail the comparison of the whole struct.
    s.truePeakLimit = -0.5;
    s.allowUserFlags = false;
    s.forYouTemplateRediscover = false;
    s.ffmpegAvailable = true;
    ASSERT_TRUE(store.set(s).ok());
    EXPECT_EQ(read(), s);
}

// key names the stored row and jsonKey the field to look at. They differ for the unknown key,
// where the case shows that a stray row leaves opusKbps at 128. Holding expected as JSON lets one
// table carry integers, reals, booleans and texts.
struct StoredCase {
    const char* key;
    const char* value;
    const char* jsonKey;
    nlohmann::ordered_json expected;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from SettingsStoreTest.
class StoredValueTest : public SettingsStoreTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValueTest, ReadsTheStoredText) {
    const auto& c = GetParam();
    storeRow(c.key, c.value);
    // Going through toJson allows one assertion for every field type. JSON numbers compare by
    // value, so an expected integer -14 matches a stored real of -14.0.
    EXPECT_EQ(read().toJson()[c.jsonKey], c.expected) << c.key << "=" << c.value;
}

// A number must parse as a whole or the default applies: " 64" and "64.5" both give 128, while
// "+64" gives 64. Values too large for the type, such as 1e999 for a double, also give the default
// instead of the nearest limit. 1000 is kept although normalize would reset it. For booleans only
// the exact text "true" counts as true. Texts keep their padding, and an empty text stays empty
// instead of becoming the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValueTest,
    ::testing::Values(
        StoredCase{"opusKbps", "abc", "opusKbps", 128}, StoredCase{"opusKbps", "1000", "opusKbps", 1000},
        StoredCase{"opusKbps", "+64", "opusKbps", 64}, StoredCase{"opusKbps", " 64", "opusKbps", 128},
        StoredCase{"opusKbps", "64.5", "opusKbps", 128},
        StoredCase{"opusKbps", "99999999999999999999", "opusKbps", 128},
        StoredCase{"parallel", "-2", "parallel", -2}, StoredCase{"targetLufs", "-9.5", "targetLufs", -9.5},
        StoredCase{"targetLufs", "loud", "targetLufs", -14},
        StoredCase{"targetLufs", "1e999", "targetLufs", -14},
        StoredCase{"reconvertOpus", "TRUE", "reconvertOpus", false},
        StoredCase{"reconvertOpus", "true", "reconvertOpus", true},
        StoredCase{"reconvertOpus", "1", "reconvertOpus", false},
        StoredCase{"forYouTemplateRediscover", "yes", "forYouTemplateRediscover", false},
        StoredCase{"forYouTemplateRediscover", "", "forYouTemplateRediscover", false},
        StoredCase{"processedDir", "", "processedDir", ""},
        StoredCase{"spotifyClientId", " padded ", "spotifyClientId", " padded "},
        StoredCase{"unknownKey", "x", "opusKbps", 128}));

// A null legacy likewise means that no row is written for the old key, so the cases can cover
// either row alone, both, or neither.
struct LegacyCase {
    const char* current;  // nullptr: no row
    const char* legacy;
    bool expected;
};

class LegacyFlagTest : public SettingsStoreTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyFlagTest, CurrentKeyWinsOverLegacyKey) {
    const auto& c = GetParam();
    if (c.current) storeRow("allowUserFlags", c.current);
    if (c.legacy) storeRow("allow_user_flags", c.legacy);
    EXPECT_EQ(read().allowUserFlags, c.expected);
}

// With no row the default of true applies, and a legacy row counts only when the current key is
// absent. A current row decides even when its text is not a recognized boolean: "TRUE" gives
// false, neither the default nor a fallback to the old key.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyFlagTest,
    ::testing::Values(LegacyCase{nullptr, nullptr, true}, LegacyCase{nullptr, "false", false},
                      LegacyCase{nullptr, "true", true}, LegacyCase{"true", "false", true},
                      LegacyCase{"false", "true", false}, LegacyCase{"TRUE", nullptr, false}));

// Before the save, the legacy row alone would make the flag false. Saving adds allowUserFlags with
// "true", which then wins, so the old row can stay without affecting later reads.
TEST_F(SettingsStoreTest, SetLeavesTheLegacyRowAlone) {
    storeRow("allow_user_flags", "false");
    ASSERT_TRUE(store.set(Settings{}).ok());
    EXPECT_EQ(rows()["allow_user_flags"], "false");
    EXPECT_TRUE(read().allowUserFlags);
}

TEST_F(SettingsStoreTest, QueryFailureGivesDefaultsAndTheError) {
    storeRow("opusKbps", "256");
    ASSERT_TRUE(db->execScript("DROP TABLE settings").ok());
    Settings s;
    // A value that is neither the default 128 nor the stored 256. Ending up equal to Settings{}
    // therefore shows that a failed get resets the caller's object instead of leaving it
    // untouched.
    s.opusKbps = 999;
    auto status = store.get(s);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("no such table"), std::string::npos);
    EXPECT_EQ(s, Settings{});
    // Saving does not recreate the dropped table; it reports the failure too.
    EXPECT_FALSE(store.set(Settings{}).ok());
}

// Key order is part of the contract, so the keys are compared as a sequence and not as a set. A
// field added or moved in toJson has to be added or moved here as well.
TEST(SettingsJson, AllKeysInFieldOrderWithDefaults) {
    const auto json = Settings{}.toJson();
    const std::vector<std::string> expectedKeys = {"unprocessedDir",
                                                   "processedDir",
                                                   "unprocessableDir",
                                                   "opusKbps",
                                                   "parallel",
                                                   "reconvertOpus",
                                                   "deleteAfterImport",
                                                   "registrationEnabled",
                                                   "spotifyEnabled",
                                                   "spotifyClientId",
                                                   "spotifyClientSecret",
                                                   "musicbrainzEnabled",
                                                   "normalizationEnabled",
                                                   "targetLufs",
                                                   "truePeakLimit",
                                                   "allowUserFlags",
                                                   "recHistoryWindowDays",
                                                   "recencyWeightDays",
                                                   "forYouEnabled",
                                                   "forYouRefreshHours",
                                                   "forYouMaxSongs",
                                                   "forYouNewlyAddedDays",
                                                   "forYouRediscoverDays",
                                                   "forYouFavoritesRecentExclusionDays",
                                                   "forYouMinChangePercent",
                                                   "forYouTemplateNewlyAdded",
                                                   "forYouTemplateYouMightLike",
                                                   "forYouTemplateRediscover",
                                                   "forYouTemplateBecauseYouLiked",
                                                   "forYouTemplateFavoritesMix",
                                                   "onboardingCompleted",
                                                   "ffmpegAvailable"};
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, expectedKeys);
    // Checks the serialized text itself, which also pins the compact form without spaces and the
    // integers written without a decimal point.
    EXPECT_TRUE(json.dump().starts_with(
        R"({"unprocessedDir":"./unprocessed","processedDir":"./processed","unprocessableDir":"./unprocessable",)"
        R"("opusKbps":128,"parallel":4,"reconvertOpus":false,)"));
    EXPECT_EQ(json["targetLufs"], -14.0);
    EXPECT_EQ(json["recHistoryWindowDays"], 90);
    // The comparison above would also accept 90.0, so the integer type needs its own check.
    EXPECT_TRUE(json["recHistoryWindowDays"].is_number_integer());
    EXPECT_EQ(json["allowUserFlags"], true);
    EXPECT_EQ(json["spotifyClientSecret"], "");
}

// Both numbers are doubles so that one table serves integer and real fields; the test casts them
// back to 64-bit integers for the integer ones.
struct NormalizeCase {
    const char* field;
    double given;
    double expected;
};

// Every name other than "targetLufs" resolves to truePeakLimit. intField therefore has to be asked
// first, and another real field needs its own branch here.
double& realField(Settings& s, std::string_view f) {
    return f == "targetLufs" ? s.targetLufs : s.truePeakLimit;
}

// Returns a pointer into s, valid as long as s lives, or nullptr when the name is not an integer
// field. The test takes nullptr as the sign to use realField, so a new integer setting must be
// entered in this map before it gets cases.
std::int64_t* intField(Settings& s, std::string_view f) {
    const std::map<std::string_view, std::int64_t Settings::*> fields = {
        {"opusKbps", &Settings::opusKbps},
        {"parallel", &Settings::parallel},
        {"recHistoryWindowDays", &Settings::recHistoryWindowDays},
        {"recencyWeightDays", &Settings::recencyWeightDays},
        {"forYouRefreshHours", &Settings::forYouRefreshHours},
        {"forYouMaxSongs", &Settings::forYouMaxSongs},
        {"forYouNewlyAddedDays", &Settings::forYouNewlyAddedDays},
        {"forYouRediscoverDays", &Settings::forYouRediscoverDays},
        {"forYouFavoritesRecentExclusionDays", &Settings::forYouFavoritesRecentExclusionDays},
        {"forYouMinChangePercent", &Settings::forYouMinChangePercent}};
    auto it = fields.find(f);
    return it == fields.end() ? nullptr : &(s.*(it->second));
}

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, PutsFieldsBackIntoRange) {
    const auto& c = GetParam();
    Settings s;
    // The pointer stays valid across normalize, which changes s in place, so the same pointer sets
    // the value and reads the result.
    if (auto* field = intField(s, c.field)) {
        *field = static_cast<std::int64_t>(c.given);
        s.normalize();
        EXPECT_EQ(*field, static_cast<std::int64_t>(c.expected)) << c.field << " " << c.given;
    } else {
        realField(s, c.field) = c.given;
        s.normalize();
        // Exact comparison works because a value is either left as given or replaced by a
        // constant. NaN can appear only as an input, since it never equals itself.
        EXPECT_EQ(realField(s, c.field), c.expected) << c.field << " " << c.given;
    }
}

// NaN compares false with every bound, so a check that only looks for values below the minimum or
// above the maximum would let it pass. The cases below require the default instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Limits are inclusive, and a value outside them usually returns to the default, not to the
// nearest limit: 31 for opusKbps gives 128, not 32. parallel differs at its lower end, where 0 and
// -5 are raised to 1. Zero is valid for some fields, such as recHistoryWindowDays, but not for
// forYouRefreshHours, where it gives 24.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, NormalizeTest,
    ::testing::Values(
        NormalizeCase{"opusKbps", 32, 32}, NormalizeCase{"opusKbps", 31, 128},
        NormalizeCase{"opusKbps", 512, 512}, NormalizeCase{"opusKbps", 513, 128},
        NormalizeCase{"opusKbps", 1000, 128}, NormalizeCase{"parallel", 64, 64},
        NormalizeCase{"parallel", 0, 1}, NormalizeCase{"parallel", -5, 1},
        NormalizeCase{"targetLufs", -40, -40}, NormalizeCase{"targetLufs", -40.01, -14},
        NormalizeCase{"targetLufs", 0, 0}, NormalizeCase{"targetLufs", 0.5, -14},
        NormalizeCase{"targetLufs", kNaN, -14}, NormalizeCase{"targetLufs", -kInf, -14},
        NormalizeCase{"truePeakLimit", -1, -1}, NormalizeCase{"truePeakLimit", -0.2, -0.2},
        NormalizeCase{"truePeakLimit", 0.1, -1}, NormalizeCase{"truePeakLimit", kNaN, -1},
        NormalizeCase{"truePeakLimit", kInf, -1}, NormalizeCase{"recHistoryWindowDays", 0, 0},
        NormalizeCase{"recHistoryWindowDays", 366, 90}, NormalizeCase{"recencyWeightDays", -1, 30},
        NormalizeCase{"recencyWeightDays", 365, 365}, NormalizeCase{"forYouRefreshHours", 0, 24},
        NormalizeCase{"forYouRefreshHours", 720, 720}, NormalizeCase{"forYouRefreshHours", 721, 24},
        NormalizeCase{"forYouMaxSongs", 0, 30}, NormalizeCase{"forYouMaxSongs", 100, 100},
        NormalizeCase{"forYouMaxSongs", 101, 30}, NormalizeCase{"forYouNewlyAddedDays", 366, 14},
        NormalizeCase{"forYouRediscoverDays", 3650, 3650}, NormalizeCase{"forYouRediscoverDays", 3651, 30},
        NormalizeCase{"forYouFavoritesRecentExclusionDays", 0, 7},
        NormalizeCase{"forYouMinChangePercent", 0, 0}, NormalizeCase{"forYouMinChangePercent", 101, 35}));

// An empty directory stays empty here; normalize does not put "./unprocessed" back. The numeric
// fields hold their defaults, which are in range, so the whole struct must come out unchanged.
TEST(SettingsNormalize, LeavesTextsAndBooleansAlone) {
    Settings s;
    s.unprocessedDir = "";
    s.registrationEnabled = true;
    Settings expected = s;
    s.normalize();
    EXPECT_EQ(s, expected);
}

}  // namespace
}  // namespace auralcrate::config
