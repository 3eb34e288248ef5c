// The route table over a fresh database, driven through the router.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "api/context.h"
#include "api/routes.h"
#include "app/app_services.h"
#include "http/router.h"
#include "testsupport/manual_clock.h"
#include "testsupport/test_database.h"

namespace auralcrate::api::fixtures {

// Field order matters: tests fill this aggregate by position, as in {"POST", path, body, cookie,
// contentType, true}. Most fields are strings, so swapping two would still compile and send the
// wrong request. Fields left out keep their defaults.
struct SentRequest {
    std::string method = "GET";
    std::string path;
    std::string body;
    std::string cookie;  // the "session" cookie's value; "" sends none
    std::string contentType = "application/json";
    bool secureViaProxy = false;
    std::string clientAddress = "";
    std::string cookies = "";  // further "name=value" pairs of the Cookie header
};

// googletest builds a new object of this class for each test, so accounts, settings and clock time
// do not carry over from one test to the next.
class ApiTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so context already refers to finished
    // services although both are declared below.
    ApiTest() { registerRoutes(router, context); }

    http::Response send(const SentRequest& sent) {
        http::Request request;
        request.method = sent.method;
        request.target = sent.path;
        // The path is copied unchanged into all three fields; a query string or percent escape in
        // it is not split off or decoded here.
        request.rawPath = sent.path;
        request.path = sent.path;
        request.body = sent.body;
        request.secureViaProxy = sent.secureViaProxy;
        request.clientAddress = sent.clientAddress;
        // An empty type leaves the header out altogether instead of sending a blank one.
        if (!sent.contentType.empty()) request.headers.add("Content-Type", sent.contentType);
        if (!sent.cookie.empty() || !sent.cookies.empty()) {
            // An unrelated pair comes first, so the session has to be found among several cookies:
            // "abc" with "device=x" gives "theme=dark; session=abc; device=x".
            std::string header = "theme=dark";
            if (!sent.cookie.empty()) header += "; session=" + sent.cookie;
            if (!sent.cookies.empty()) header += "; " + sent.cookies;
            request.headers.add("Cookie", header);
        }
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
        // 8 is the length of "session=". In "session=abc; Path=/" the semicolon is at 11, so three
        // characters are taken. A cleared cookie, "session=; ...", gives an optional holding "",
        // not nullopt.
        return header.substr(8, header.find(';') - 8);
    }
    // The value the reply sets for the named cookie; nullopt when it sets none.
    static std::optional<std::string> cookieSet(const http::Response& response, const std::string& name) {
        for (const auto& [field, value] : response.headers) {
            // Matching the "=" too keeps a name from matching a longer one that begins with it.
            if (field != "Set-Cookie" || !value.starts_with(name + "=")) continue;
            const std::size_t start = name.size() + 1;
            return value.substr(start, value.find(';') - start);
        }
        return std::nullopt;
    }
    static nlohmann::json body(const http::Response& response) {
        // With exceptions off, a malformed reply becomes a discarded value instead of throwing
        // here.
        return nlohmann::json::parse(response.body, nullptr, false);
    }
    static nlohmann::json error(const std::string& message) { return nlohmann::json{{"error", message}}; }

    // Registers (open registration) and returns the session cookie.
    std::string registerUser(const std::string& username, const std::string& password = "secret1") {
        auto response = post("/api/auth/register", credentials(username, password));
        EXPECT_EQ(response.status, 200) << response.body;
        // After a failed registration the test goes on with "", which send() treats as no cookie.
        return sessionSet(response).value_or("");
    }
    void openRegistration() {
        config::Settings s;
        s.registrationEnabled = true;
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(settings.set(s).ok());
    }
    std::int64_t scalar(const std::string& sql, const db::Params& params = {}) {
        auto row = db->queryRow(sql, params);
        EXPECT_TRUE(row.ok());
        // A failed query and an empty result both give -1, but only the failed query fails the
        // test.
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }

    static app::ServicesOptions withRandom(recommend::RandomSource& random) {
        app::ServicesOptions options;
        // Only the address is kept, so the source has to outlive the services.
        options.random = &random;
        options.streamRightsInterval = std::chrono::milliseconds(0);  // tests ask for the check
        return options;
    }

    // Members are built in this order and destroyed in reverse. The cache takes the clock and the
    // services take everything above them, so they must stay below those, and the references into
    // the context must stay below the services.
    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
    testsupport::ManualClock clock;
    cache::Cache cache{clock};
    // No noise and equal shuffle bonuses: recommendation orders are exact.
    recommend::FixedRandomSource random{0.5};
    app::AppServices services{*db, cache, clock, withRandom(random)};
    AppContext& context = services.context();
    config::SettingsStore& settings = context.settings;
    auth::Accounts& accounts = context.accounts;
    jobs::JobStatusHub& jobStatus = context.jobRuntime.status;
    jobs::JobGuards& jobGuards = context.jobRuntime.guards;
    jobs::SingleRunGuard& ingestGuard = jobGuards.ingest;
    jobs::JobTasks& jobTasks = context.jobRuntime.tasks;
    ingest::Ingestor& ingestor = context.ingestor;
    playback::PlaybackHub& playbackHub = context.playbackHub;
    const recommend::ListeningModePresets& listeningModes = context.listeningModes;
    http::Router router;
};

}  // namespace auralcrate::api::fixtures
