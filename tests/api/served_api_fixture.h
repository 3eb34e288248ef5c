// The real application in-process, with signed-in clients and direct access
// to its database for placing rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/settings.h"
#include "testsupport/http_client.h"
#include "testsupport/test_app.h"

namespace auralcrate::api::fixtures {

class ServedApiTest : public ::testing::Test {
protected:
    db::Database& db() { return app_.db(); }
    AppContext& context() { return app_.app().context(); }
    const std::filesystem::path& workDir() const { return app_.dir(); }

    testsupport::HttpClient anonymous() { return app_.client(); }
    // The request-log lines written so far.
    std::vector<std::string> requestLog() const { return app_.requestLog(); }

    // A client signed in as a newly registered user (the first becomes the
    // administrator; registration is opened for the others).
    testsupport::HttpClient signedIn(const std::string& username) {
        if (registered_++ == 1) {
            config::Settings settings;
            settings.registrationEnabled = true;
            EXPECT_TRUE(app_.app().context().settings.set(settings).ok());
        }
        testsupport::HttpClient client = app_.client();
        auto reply = client.post("/api/auth/register",
                                 nlohmann::json{{"username", username}, {"password", "secret1"}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return client;
    }

    std::string userId(const std::string& username) {
        auto row = db().queryRow("SELECT id FROM users WHERE username = ?", {username});
        EXPECT_TRUE(row.ok() && row->has_value()) << username;
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }

private:
    testsupport::TestApp app_;
    int registered_ = 0;
};

}  // namespace auralcrate::api::fixtures
