// The preference routes and the listening-mode list through the route table.
#include <gtest/gtest.h>

#include <string>

#include "api/api_fixture.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

// Reads and writes one user's preferences through the route table and compares the whole JSON
// object each time, with these defaults as the starting point. A GET also returns three values
// from the server-wide settings, which a PUT does not; stored() removes them so that both kinds of
// reply can be compared with the same expected object. Row counts show when a preference row comes
// into being: neither reading nor a refused update creates one.
const json kDefaults = json::parse(R"({"normalizeVolume":false,"boostQuietSongs":false,"recEnabled":false,
    "recFamiliarity":0.5,"recExploration":0.5,"recRecency":0.5,"listeningMode":"default","recResetAt":0})");

class PreferencesRoutesTest : public fixtures::ApiTest {
protected:
    void SetUp() override { alice_ = registerUser("alice"); }

    http::Response put(const std::string& body, const std::string& contentType = "application/json") {
        return send({"PUT", "/api/user/preferences", body, alice_, contentType});
    }
    // EXPECT is used because the function returns a value. A failed read is reported here and then
    // shows up again in the caller's comparison.
    json stored() {
        auto reply = get("/api/user/preferences", alice_);
        EXPECT_EQ(reply.status, 200) << reply.body;
        json values = body(reply);
        for (const char* key : {"normalizationEnabled", "targetLufs", "spotifyEnabled"}) values.erase(key);
        return values;
    }
    // Counts the rows of every user, but alice is the one user these tests register.
    std::int64_t rows() { return scalar("SELECT COUNT(*) FROM user_preferences"); }

    std::string alice_;
};

TEST_F(PreferencesRoutesTest, NewUserGetsTheDefaultsAndTheStoredSettings) {
    // The settings are given values before the read, so that the reply shows they are passed
    // through. -16.5 has an exact binary form, so it can be compared for equality.
    config::Settings values;
    values.normalizationEnabled = true;
    values.targetLufs = -16.5;
    values.spotifyEnabled = true;
    ASSERT_TRUE(settings.set(values).ok());

    auto reply = get("/api/user/preferences", alice_);
    ASSERT_EQ(reply.status, 200);
    json expected = kDefaults;
    expected["normalizationEnabled"] = true;
    expected["targetLufs"] = -16.5;
    expected["spotifyEnabled"] = true;
    EXPECT_EQ(body(reply), expected);
    EXPECT_EQ(rows(), 0);  // reading creates nothing
}

TEST_F(PreferencesRoutesTest, PartialUpdatesKeepAbsentKeysAndClampTheSliders) {
    struct Step {
        std::string body;
        json expected;  // the whole stored state after the step
    };
    json state = kDefaults;
    // Changes `state` and returns a copy, so each expected value builds on the ones before it. The
    // steps below must stay in order; a braced list evaluates its elements from first to last.
    auto with = [&state](const json& changes) {
        state.update(changes);
        return state;
    };
    // Sliders are limited to 0.0 to 1.0 and not refused: 1.7 is stored as 1.0, -0.2 as 0.0, and
    // 1e308 as 1.0. The mode is free text, so an unknown name and one of 5000 characters are both
    // kept as sent.
    const Step steps[] = {
        {"{}", kDefaults},
        {R"({"recFamiliarity": 1.7})", with({{"recFamiliarity", 1.0}})},
        {R"({"recExploration": -0.2, "normalizeVolume": true})",
         with({{"recExploration", 0.0}, {"normalizeVolume", true}})},
        {R"({"recRecency": 1e308, "recFamiliarity": -1e308})",
         with({{"recRecency", 1.0}, {"recFamiliarity", 0.0}})},
        {R"({"recRecency": 0.25, "boostQuietSongs": true, "recEnabled": true})",
         with({{"recRecency", 0.25}, {"boostQuietSongs", true}, {"recEnabled", true}})},
        {R"({"listeningMode": "unknown", "recResetAt": 1700000000})",
         with({{"listeningMode", "unknown"}, {"recResetAt", 1700000000}})},
        // null counts as absent; integers are fine where a real goes.
        {R"({"listeningMode": null, "recExploration": 1})", with({{"recExploration", 1.0}})},
        {R"({"listeningMode": ")" + std::string(5000, 'm') + R"("})",
         with({{"listeningMode", std::string(5000, 'm')}})},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body.substr(0, 80));
        auto reply = put(step.body);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(body(reply), step.expected);
        // A separate read follows each write, so a reply that merely echoed the change without
        // storing it would fail.
        EXPECT_EQ(stored(), step.expected);
    }
    // Eight updates share one row, so later ones change it in place.
    EXPECT_EQ(rows(), 1);
}

TEST_F(PreferencesRoutesTest, MalformedBodiesAreRefusedAndWriteNothing) {
    // Types are strict: 1 is not a boolean and 1.5 is not a whole number, and the twenty-digit
    // value does not fit in 64 bits. In the last body the first key is fine and the second is not,
    // so an update must be checked in full before it is written.
    const std::string bodies[] = {
        "not json",
        "[]",
        "5",
        R"({"recFamiliarity": "high"})",
        R"({"normalizeVolume": 1})",
        R"({"recEnabled": "true"})",
        R"({"listeningMode": 5})",
        R"({"recResetAt": 1.5})",
        R"({"recResetAt": 99999999999999999999})",
        R"({"recFamiliarity": 1, "recRecency": []})",
    };
    for (const auto& text : bodies) {
        SCOPED_TRACE(text);
        auto reply = put(text);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(body(reply), error("invalid request body"));
    }
    // The same JSON is refused when its content type is not JSON.
    EXPECT_EQ(put(R"({"recFamiliarity": 1})", "text/plain").status, 400);
    EXPECT_EQ(rows(), 0);
}

TEST_F(PreferencesRoutesTest, StorageFailuresAnswerTheirTextOnWriteAndDefaultsOnRead) {
    // Values other than the defaults are stored first, so the final check cannot pass by finding
    // them again.
    ASSERT_EQ(put(R"({"recFamiliarity": 0.9, "normalizeVolume": true})").status, 200);
    ASSERT_TRUE(db->exec("DROP TABLE user_preferences").ok());

    auto reply = put(R"({"recFamiliarity": 0.1})");
    EXPECT_EQ(reply.status, 500);
    // The reply carries the storage error itself, recognised by the name of the missing table.
    EXPECT_NE(body(reply)["error"].get<std::string>().find("user_preferences"), std::string::npos)
        << reply.body;

    // Reading still answers 200, which stored() checks, and falls back to the defaults.
    EXPECT_EQ(stored(), kDefaults);
}

TEST_F(PreferencesRoutesTest, ListeningModesListTheNinePresets) {
    auto reply = get("/api/user/listening-modes", alice_);
    ASSERT_EQ(reply.status, 200);
    const json modes = body(reply)["modes"];
    // Fatal, because the positions 6 and 7 used below must exist.
    ASSERT_EQ(modes.size(), 9u);
    std::vector<std::string> ids;
    for (const auto& mode : modes) {
        ids.push_back(mode["id"]);
        EXPECT_FALSE(mode["name"].get<std::string>().empty());
        EXPECT_FALSE(mode["description"].get<std::string>().empty());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"default", "focus", "discover", "party", "sleep", "background",
                                             "familiar", "rediscover", "custom"}));
    // By the order checked above, position 6 is "familiar" and position 7 is "rediscover".
    EXPECT_EQ(modes[6]["exploration"], 0.0);
    EXPECT_EQ(modes[7]["recency"], 0.0);
}

TEST_F(PreferencesRoutesTest, RoutesNeedASession) {
    EXPECT_EQ(get("/api/user/preferences").status, 401);
    // An empty object is a valid update, so the missing session is the sole reason for the
    // refusal.
    EXPECT_EQ(send({"PUT", "/api/user/preferences", "{}", ""}).status, 401);
    EXPECT_EQ(get("/api/user/listening-modes").status, 401);
}

}  // namespace
}  // namespace auralcrate::api
