/*
 * Tests reading and saving the settings over the admin routes. A save parses the body, fills
 * absent keys with zero values, normalises the record, keeps the old secret when none is really
 * sent, and stores the result. The tests therefore compare three views: the reply, a later read
 * through the route, and the stored record. The secret is read from the table directly, since the
 * replies mask it.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "api/admin/settings_body.h"
#include "api/admin_fixture.h"
#include "media/ffmpeg_check.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

class AdminSettingsTest : public fixtures::AdminTest {
protected:
    std::string storedSecret() {
        auto row = db->queryRow("SELECT value FROM settings WHERE key = 'spotifyClientSecret'");
        EXPECT_TRUE(row.ok());
        return row.ok() && row->has_value() ? (*row)->text(0) : "<none>";
    }
};

TEST_F(AdminSettingsTest, GetShowsTheDefaultsWithAFreshToolCheckAndNoSecret) {
    auto response = adminGet("/api/admin/settings");
    ASSERT_EQ(response.status, 200) << response.body;
    config::Settings expected;
    // The flag depends on the machine running the test, so the expected record has to run the same
    // check as the route.
    expected.ffmpegAvailable = media::checkFFmpegAvailable();
    auto expectedJson = expected.toJson();
    // Comparing text also pins the key order. The unmasked record matches here because no secret
    // is set.
    EXPECT_EQ(response.body, http::dumpJson(expectedJson));
    EXPECT_EQ(body(response)["spotifyClientSecret"], "");
}

TEST_F(AdminSettingsTest, PartialPutResetsMissingSettingsToTheNormalisedEmptyRecord) {
    config::Settings before;
    // None of these three values appears in the request below. The directory and the flag must be
    // reset by it, while the secret must survive.
    before.spotifyClientSecret = "kept-secret";
    before.processedDir = "/music";
    before.allowUserFlags = true;
    store(before);

    auto response = adminPut("/api/admin/settings", R"({"opusKbps": 96})");
    ASSERT_EQ(response.status, 200) << response.body;
    const json reply = body(response);
    // Normalising changes some of the zeros left by absent keys: parallel becomes 1,
    // forYouRefreshHours 24, forYouMaxSongs 30. Others, such as targetLufs and
    // forYouMinChangePercent, stay 0.
    const json expected = {
        {"unprocessedDir", ""},
        {"processedDir", ""},
        {"unprocessableDir", ""},
        {"opusKbps", 96},
        {"parallel", 1},
        {"reconvertOpus", false},
        {"deleteAfterImport", false},
        {"registrationEnabled", false},
        {"spotifyEnabled", false},
        {"spotifyClientId", ""},
        {"spotifyClientSecret", std::string(kSecretPlaceholder)},
        {"musicbrainzEnabled", false},
        {"normalizationEnabled", false},
        {"targetLufs", 0},
        {"truePeakLimit", 0},
        {"allowUserFlags", false},
        {"recHistoryWindowDays", 0},
        {"recencyWeightDays", 0},
        {"forYouEnabled", false},
        {"forYouRefreshHours", 24},
        {"forYouMaxSongs", 30},
        {"forYouNewlyAddedDays", 14},
        {"forYouRediscoverDays", 30},
        {"forYouFavoritesRecentExclusionDays", 7},
        {"forYouMinChangePercent", 0},
        {"forYouTemplateNewlyAdded", false},
        {"forYouTemplateYouMightLike", false},
        {"forYouTemplateRediscover", false},
        {"forYouTemplateBecauseYouLiked", false},
        {"forYouTemplateFavoritesMix", false},
        {"onboardingCompleted", false},
        {"ffmpegAvailable", media::checkFFmpegAvailable()},
    };
    EXPECT_EQ(reply, expected);
    // A second read proves that the reply was the stored state and not just an echo of the
    // request.
    EXPECT_EQ(body(adminGet("/api/admin/settings")), expected);
    EXPECT_EQ(storedSecret(), "kept-secret");
    EXPECT_EQ(stored().opusKbps, 96);
}

TEST_F(AdminSettingsTest, SecretIsWriteOnlyAndSurvivesARoundTrip) {
    auto saved =
        adminPut("/api/admin/settings", R"({"spotifyClientSecret": "first-secret", "opusKbps": 128})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(body(saved)["spotifyClientSecret"], std::string(kSecretPlaceholder));
    EXPECT_EQ(storedSecret(), "first-secret");

    // The console sends the settings reply back unchanged.
    auto shown = adminGet("/api/admin/settings");
    EXPECT_EQ(body(shown)["spotifyClientSecret"], std::string(kSecretPlaceholder));
    // The body sent back holds the placeholder as its secret. Saved literally, it would overwrite
    // "first-secret" in the table.
    ASSERT_EQ(adminPut("/api/admin/settings", shown.body).status, 200);
    EXPECT_EQ(storedSecret(), "first-secret");

    // An empty secret keeps the stored one as well, so sending an empty value does not clear it.
    ASSERT_EQ(adminPut("/api/admin/settings", R"({"spotifyClientSecret": ""})").status, 200);
    EXPECT_EQ(storedSecret(), "first-secret");

    ASSERT_EQ(adminPut("/api/admin/settings", R"({"spotifyClientSecret": "second-secret"})").status, 200);
    EXPECT_EQ(storedSecret(), "second-secret");
    EXPECT_EQ(body(adminGet("/api/admin/settings"))["spotifyClientSecret"], std::string(kSecretPlaceholder));
}

TEST_F(AdminSettingsTest, OutOfRangeValuesAreClampedBeforeTheyAreStored) {
    // Not every value moves to the nearest limit. 1000 becomes 128 and -3 becomes 1, but a
    // targetLufs of 5 becomes -14 even though 0 is accepted elsewhere, so -14 is a fallback value.
    // forYouMaxSongs likewise goes from 0 to 30.
    auto response = adminPut("/api/admin/settings",
                             R"({"opusKbps": 1000, "parallel": -3, "targetLufs": 5, "forYouMaxSongs": 0,
                                 "processedDir": "/lib"})");
    ASSERT_EQ(response.status, 200) << response.body;
    const config::Settings s = stored();
    EXPECT_EQ(s.opusKbps, 128);
    EXPECT_EQ(s.parallel, 1);
    EXPECT_DOUBLE_EQ(s.targetLufs, -14);
    EXPECT_EQ(s.forYouMaxSongs, 30);
    EXPECT_EQ(s.processedDir, "/lib");
}

TEST_F(AdminSettingsTest, MalformedBodiesAreRefusedWithoutChangingAnything) {
    config::Settings before;
    before.processedDir = "/keep";
    store(before);
    // One bad field refuses the whole body. A parallel of 2.5 is neither rounded nor truncated.
    for (const char* sent : {"{", "[]", R"({"opusKbps": "96"})", R"({"reconvertOpus": "true"})",
                             R"({"processedDir": 3})", R"({"parallel": 2.5})"}) {
        auto response = adminPut("/api/admin/settings", sent);
        EXPECT_EQ(response.status, 400) << sent;
        EXPECT_EQ(body(response), error("invalid body")) << sent;
    }
    EXPECT_EQ(stored().processedDir, "/keep");
}

TEST_F(AdminSettingsTest, UnreadableSettingsAnswerTheStorageError) {
    ASSERT_TRUE(db->exec("DROP TABLE settings").ok());
    auto got = adminGet("/api/admin/settings");
    EXPECT_EQ(got.status, 500);
    // Only the word "settings" has to appear in the message, so the rest of its wording is free to
    // change.
    EXPECT_NE(body(got)["error"].get<std::string>().find("settings"), std::string::npos) << got.body;
    // Keeping the stored secret needs the stored record: no save over a failed read.
    auto put = adminPut("/api/admin/settings", R"({"opusKbps": 96})");
    EXPECT_EQ(put.status, 500) << put.body;
}

TEST_F(AdminSettingsTest, NonAdministratorsAreRefused) {
    // The request carries a registered user's credentials, so the 403 is about the role and not
    // about a missing sign-in.
    const std::string listener = registerListener("listener");
    auto response = send({"GET", "/api/admin/settings", "", listener});
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(body(response), error("admin access required"));
}

}  // namespace
}  // namespace auralcrate::api
