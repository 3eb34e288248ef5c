// The account routes and guards over real HTTP on loopback: cookies as a
// browser keeps them, HEAD, and the Secure flag behind a TLS proxy.
#include <thread>

#include "api/api_fixture.h"
#include "http/server.h"
#include "testsupport/http_client.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::HttpClient;

class HttpAuthTest : public fixtures::ApiTest {
protected:
    void SetUp() override {
        http::ServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.port = 0;
        server = std::make_unique<http::Server>(router, options);
        auto bound = server->bind();
        ASSERT_TRUE(bound.ok()) << bound.error().message;
        port = *bound;
        thread = std::thread([this] { (void)server->serve(); });
    }
    void TearDown() override {
        if (server) server->stop();
        if (thread.joinable()) thread.join();
    }

    std::unique_ptr<http::Server> server;
    std::uint16_t port = 0;
    std::thread thread;
};

TEST_F(HttpAuthTest, RegisterSignInAndOutWithTheCookie) {
    HttpClient browser(port);
    auto status = browser.get("/api/auth/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.header("Content-Type"), "application/json");
    EXPECT_EQ(status.body, R"({"hasUsers":false,"registrationOpen":true})");

    auto registered =
        browser.post("/api/auth/register", json{{"username", "alice"}, {"password", "secret1"}});
    ASSERT_EQ(registered.status, 200) << registered.body;
    EXPECT_EQ(registered.json()["isAdmin"], true);
    const std::string cookie = browser.cookie("session");
    EXPECT_EQ(cookie.size(), 64u);

    EXPECT_EQ(browser.get("/api/auth/me").json()["user"]["username"], "alice");
    EXPECT_EQ(browser.get("/api/admin/anything").status, 404);  // past both guards
    auto refreshed = browser.get("/api/auth/refresh");
    EXPECT_EQ(refreshed.status, 200);
    EXPECT_NE(browser.cookie("session"), cookie);

    auto logout = browser.post("/api/auth/logout", json::object());
    EXPECT_EQ(logout.body, R"({"success":true})");
    EXPECT_EQ(browser.cookie("session"), "");
    EXPECT_EQ(browser.get("/api/auth/me").body, R"({"user":null})");
}

TEST_F(HttpAuthTest, GuardsOverTheWire) {
    HttpClient admin(port);
    ASSERT_EQ(admin.post("/api/auth/register", json{{"username", "admin"}, {"password", "secret1"}}).status,
              200);
    openRegistration();
    HttpClient listener(port);
    ASSERT_EQ(listener.post("/api/auth/register", json{{"username", "bob"}, {"password", "secret1"}}).status,
              200);
    HttpClient anonymous(port);

    auto noSession = anonymous.get("/API/ADMIN/SETTINGS/");
    EXPECT_EQ(noSession.status, 401);
    EXPECT_EQ(noSession.body, R"({"error":"unauthorized"})");
    auto notAdmin = listener.get("/API/ADMIN/SETTINGS/");
    EXPECT_EQ(notAdmin.status, 403);
    EXPECT_EQ(notAdmin.body, R"({"error":"admin access required"})");
    auto missing = listener.get("/api/nothing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Cannot GET /api/nothing");

    auto head = anonymous.head("/api/auth/me");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
}

TEST_F(HttpAuthTest, SecureCookieOnlyWhenATrustedProxySaysHttps) {
    HttpClient viaTls(port);
    auto response =
        viaTls.request("POST", "/api/auth/register", json{{"username", "a"}, {"password", "secret1"}}.dump(),
                       {{"Content-Type", "application/json"}, {"X-Forwarded-Proto", "https"}});
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_TRUE(response.header("Set-Cookie").ends_with("; Secure")) << response.header("Set-Cookie");

    HttpClient plain(port);
    auto login = plain.post("/api/auth/login", json{{"username", "a"}, {"password", "secret1"}});
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.header("Set-Cookie").find("Secure"), std::string::npos);
}

}  // namespace
}  // namespace auralcrate::api
