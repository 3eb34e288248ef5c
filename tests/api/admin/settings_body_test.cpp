/*
 * Tests the settings body helpers without a server: parsing JSON text into a record, masking the
 * secret in the record's JSON, and deciding whether a sent secret leaves the stored one in place.
 * A refused body yields a result that tests false.
 */
#include "api/admin/settings_body.h"

#include <gtest/gtest.h>

#include <string>

namespace auralcrate::api {
namespace {

TEST(ParseSettingsBody, MissingKeysTakeZeroValues) {
    const auto parsed = parseSettingsBody(R"({"opusKbps": 96})");
    ASSERT_TRUE(parsed);
    config::Settings expected;
    // The fields are zeroed by hand because an absent key must give a zero value, not the default
    // that a new Settings holds.
    expected.unprocessedDir = expected.processedDir = expected.unprocessableDir = "";
    expected.opusKbps = 96;
    expected.parallel = 0;
    expected.targetLufs = expected.truePeakLimit = 0;
    expected.allowUserFlags = false;
    expected.recHistoryWindowDays = expected.recencyWeightDays = 0;
    expected.forYouRefreshHours = expected.forYouMaxSongs = expected.forYouNewlyAddedDays = 0;
    expected.forYouRediscoverDays = expected.forYouFavoritesRecentExclusionDays = 0;
    expected.forYouMinChangePercent = 0;
    expected.forYouTemplateNewlyAdded = expected.forYouTemplateYouMightLike = false;
    expected.forYouTemplateRediscover = expected.forYouTemplateBecauseYouLiked = false;
    expected.forYouTemplateFavoritesMix = false;
    EXPECT_EQ(*parsed, expected);
}

TEST(ParseSettingsBody, ReadsEveryKindOfField) {
    // An unknown key is ignored whatever its type, null counts as absent (opusKbps becomes 0), and
    // the integer -1 is accepted for a floating-point field.
    const auto parsed = parseSettingsBody(
        R"({"processedDir": "/music", "parallel": 8, "targetLufs": -16.5, "truePeakLimit": -1,
            "reconvertOpus": true, "spotifyClientSecret": "abc", "unknownKey": [1, 2], "opusKbps": null})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->processedDir, "/music");
    EXPECT_EQ(parsed->parallel, 8);
    EXPECT_DOUBLE_EQ(parsed->targetLufs, -16.5);
    EXPECT_DOUBLE_EQ(parsed->truePeakLimit, -1);
    EXPECT_TRUE(parsed->reconvertOpus);
    EXPECT_EQ(parsed->spotifyClientSecret, "abc");
    EXPECT_EQ(parsed->opusKbps, 0);
}

TEST(ParseSettingsBody, RefusesMalformedBodiesAndWrongTypes) {
    // A top-level null is refused although a null field is not. 96.5 is not truncated, and
    // 18446744073709551615 exceeds even a signed 64-bit integer.
    const char* bodies[] = {
        "",
        "{",
        "[1]",
        "\"text\"",
        "null",
        R"({"opusKbps": "96"})",
        R"({"opusKbps": 96.5})",
        R"({"opusKbps": 18446744073709551615})",
        R"({"reconvertOpus": 1})",
        R"({"processedDir": 5})",
        R"({"targetLufs": "-14"})",
        R"({"spotifyEnabled": "true"})",
    };
    for (const char* body : bodies) {
        EXPECT_FALSE(parseSettingsBody(body)) << body;
    }
}

TEST(MaskedSettingsJson, HidesTheStoredSecret) {
    config::Settings settings;
    // With no secret set the value stays empty, so the reply shows whether one is stored.
    EXPECT_EQ(maskedSettingsJson(settings)["spotifyClientSecret"], "");
    settings.spotifyClientSecret = "0123456789abcdef";
    const auto masked = maskedSettingsJson(settings);
    EXPECT_EQ(masked["spotifyClientSecret"], std::string(kSecretPlaceholder));
    EXPECT_EQ(masked.size(), 32u);
    // Sorted keys would put "allowUserFlags" first, so this proves that the record's own order is
    // kept.
    EXPECT_EQ(masked.begin().key(), "unprocessedDir");
}

TEST(KeepsStoredSecret, OnlyForEmptyOrPlaceholder) {
    EXPECT_TRUE(keepsStoredSecret(""));
    EXPECT_TRUE(keepsStoredSecret(std::string(kSecretPlaceholder)));
    EXPECT_FALSE(keepsStoredSecret("new-secret"));
    // Asterisks alone are not enough: text that differs from the exact placeholder counts as a new
    // secret.
    EXPECT_FALSE(keepsStoredSecret("*******"));
}

}  // namespace
}  // namespace auralcrate::api
