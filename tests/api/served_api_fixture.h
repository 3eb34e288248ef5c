// The route table served over real HTTP on loopback, with signed-in clients.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "api/api_fixture.h"
#include "http/server.h"
#include "testsupport/http_client.h"

namespace auralcrate::api::fixtures {

class ServedApiTest : public ApiTest {
protected:
    void SetUp() override {
        http::ServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.port = 0;
        server_ = std::make_unique<http::Server>(router, options);
        auto bound = server_->bind();
        ASSERT_TRUE(bound.ok()) << bound.error().message;
        port_ = *bound;
        thread_ = std::thread([this] { (void)server_->serve(); });
    }
    void TearDown() override {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    testsupport::HttpClient anonymous() { return testsupport::HttpClient(port_); }

    // A client signed in as a newly registered user (the first becomes the
    // administrator; registration is opened for the others).
    testsupport::HttpClient signedIn(const std::string& username) {
        testsupport::HttpClient client(port_);
        if (registered_++ == 1) openRegistration();
        auto reply = client.post("/api/auth/register",
                                 nlohmann::json{{"username", username}, {"password", "secret1"}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return client;
    }

    std::string userId(const std::string& username) {
        auto row = db->queryRow("SELECT id FROM users WHERE username = ?", {username});
        EXPECT_TRUE(row.ok() && row->has_value()) << username;
        return row.ok() && row->has_value() ? (*row)->text(0) : "";
    }

private:
    std::unique_ptr<http::Server> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    int registered_ = 0;
};

}  // namespace auralcrate::api::fixtures
