// The route table over a fresh database, driven through the router.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "api/context.h"
#include "api/routes.h"
#include "http/router.h"
#include "testsupport/test_database.h"

namespace auralcrate::api::fixtures {

struct SentRequest {
    std::string method = "GET";
    std::string path;
    std::string body;
    std::string cookie;  // the "session" cookie's value; "" sends none
    std::string contentType = "application/json";
    bool secureViaProxy = false;
};

class ApiTest : public ::testing::Test {
protected:
    ApiTest() { registerRoutes(router, context); }

    http::Response send(const SentRequest& sent) {
        http::Request request;
        request.method = sent.method;
        request.target = sent.path;
        request.rawPath = sent.path;
        request.path = sent.path;
        request.body = sent.body;
        request.secureViaProxy = sent.secureViaProxy;
        if (!sent.contentType.empty()) request.headers.add("Content-Type", sent.contentType);
        if (!sent.cookie.empty()) request.headers.add("Cookie", "theme=dark; session=" + sent.cookie);
        return router.dispatch(request);
    }
    http::Response get(const std::string& path, const std::string& cookie = "") {
        return send({"GET", path, "", cookie});
    }
    http::Response post(const std::string& path, const std::string& body, const std::string& cookie = "") {
        return send({"POST", path, body, cookie});
    }
    static std::string credentials(const std::string& username, const std::string& password) {
        return nlohmann::json{{"username", username}, {"password", password}}.dump();
    }

    // The value the reply's Set-Cookie gives the session cookie; nullopt when none is set.
    static std::optional<std::string> sessionSet(const http::Response& response) {
        std::string header = response.header("Set-Cookie");
        if (!header.starts_with("session=")) return std::nullopt;
        return header.substr(8, header.find(';') - 8);
    }
    static nlohmann::json body(const http::Response& response) {
        return nlohmann::json::parse(response.body, nullptr, false);
    }
    static nlohmann::json error(const std::string& message) { return nlohmann::json{{"error", message}}; }

    // Registers (open registration) and returns the session cookie.
    std::string registerUser(const std::string& username, const std::string& password = "secret1") {
        auto response = post("/api/auth/register", credentials(username, password));
        EXPECT_EQ(response.status, 200) << response.body;
        return sessionSet(response).value_or("");
    }
    void openRegistration() {
        config::Settings s;
        s.registrationEnabled = true;
        ASSERT_TRUE(settings.set(s).ok());
    }
    std::int64_t scalar(const std::string& sql, const db::Params& params = {}) {
        auto row = db->queryRow(sql, params);
        EXPECT_TRUE(row.ok());
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }

    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
    ManualClock clock;
    config::SettingsStore settings{*db};
    cache::Cache cache{clock};
    auth::Accounts accounts{*db, clock};
    jobs::JobStatusHub jobStatus;
    jobs::JobGuards jobGuards;
    ingest::Ingestor ingestor{*db, jobStatus};
    jobs::SingleRunGuard ingestGuard;
    playback::PlaybackHub playbackHub{clock};
    jobs::JobTasks jobTasks;  // after everything a started job uses, so it ends first
    // No noise and equal shuffle bonuses: recommendation orders are exact.
    recommend::FixedRandomSource random{0.5};
    recommend::ListeningModePresets listeningModes;
    AppContext context{*db,         settings, cache,       accounts,      clock, jobStatus,
                       jobGuards,   ingestor, ingestGuard, jobTasks,      {},    {},
                       playbackHub, {},       random,      listeningModes};
    http::Router router;
};

}  // namespace auralcrate::api::fixtures
