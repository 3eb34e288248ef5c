// The account routes and guards in the real application over loopback HTTP:
// cookies as a browser keeps them, HEAD, the Secure flag behind a TLS proxy,
// and session expiry on the application's clock.
#include <gtest/gtest.h>

#include "testsupport/http_client.h"
#include "testsupport/manual_clock.h"
#include "testsupport/test_app.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::TestApp;

// Drives a complete application through clients that each keep their own cookies, so one client
// stands for one browser. Each test builds its own application and begins without accounts. The
// first account registered becomes the administrator and closes registration, so a test that needs
// a second user must reopen it through the settings first. Guards are told apart by status: 401
// without a session, 403 without admin rights, and 404 once a request has passed them and found no
// route.
json credentials(const std::string& username) {
    return json{{"username", username}, {"password", "secret1"}};
}

// Stores a fresh Settings with only this flag changed, so earlier changes to other settings are
// replaced. A failed assertion leaves just this helper, and the calling test goes on.
void openRegistration(TestApp& app) {
    config::Settings settings;
    settings.registrationEnabled = true;
    ASSERT_TRUE(app.app().context().settings.set(settings).ok());
}

TEST(HttpAuth, RegisterSignInAndOutWithTheCookie) {
    TestApp app;
    HttpClient browser = app.client();
    auto status = browser.get("/api/auth/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.header("Content-Type"), "application/json");
    EXPECT_EQ(status.body, R"({"hasUsers":false,"registrationOpen":true})");

    auto registered = browser.post("/api/auth/register", credentials("alice"));
    ASSERT_EQ(registered.status, 200) << registered.body;
    EXPECT_EQ(registered.json()["isAdmin"], true);
    // Kept so that the refresh below can be seen to replace the session token.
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
    // Without a session this route answers a null user rather than an error, so a page can ask who
    // is signed in.
    EXPECT_EQ(browser.get("/api/auth/me").body, R"({"user":null})");
    EXPECT_EQ(browser.post("/api/auth/register", credentials("bob")).status, 403);
}

TEST(HttpAuth, GuardsOverTheWire) {
    TestApp app;
    HttpClient admin = app.client();
    // Must come before bob registers, because the first account is the one that gets admin rights.
    ASSERT_EQ(admin.post("/api/auth/register", credentials("admin")).status, 200);
    openRegistration(app);
    HttpClient listener = app.client();
    ASSERT_EQ(listener.post("/api/auth/register", credentials("bob")).status, 200);
    HttpClient anonymous = app.client();

    // Capitals and a trailing slash must not lead around the guard, so the path is deliberately
    // written in an unusual form.
    auto noSession = anonymous.get("/API/ADMIN/SETTINGS/");
    EXPECT_EQ(noSession.status, 401);
    EXPECT_EQ(noSession.body, R"({"error":"unauthorized"})");
    auto notAdmin = listener.get("/API/ADMIN/SETTINGS/");
    EXPECT_EQ(notAdmin.status, 403);
    EXPECT_EQ(notAdmin.body, R"({"error":"admin access required"})");
    // An unknown path answers 401 here and 404 to a signed-in user: the session is checked before
    // a missing route is reported.
    EXPECT_EQ(anonymous.get("/api/nothing").status, 401);
    auto missing = listener.get("/api/nothing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Cannot GET /api/nothing");

    auto head = anonymous.head("/api/auth/me");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
}

TEST(HttpAuth, SecureCookieOnlyWhenATrustedProxySaysHttps) {
    TestApp app;
    HttpClient viaTls = app.client();
    auto response = viaTls.request("POST", "/api/auth/register", credentials("a").dump(),
                                   {{"Content-Type", "application/json"}, {"X-Forwarded-Proto", "https"}});
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_TRUE(response.header("Set-Cookie").ends_with("; Secure")) << response.header("Set-Cookie");

    // Signs in to the same account without the forwarded header, so the header is what makes the
    // difference.
    HttpClient plain = app.client();
    auto login = plain.post("/api/auth/login", credentials("a"));
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.header("Set-Cookie").find("Secure"), std::string::npos);
}

TEST(HttpAuth, SessionsExpireOnTheApplicationClock) {
    // The application is given a pointer to the clock, so the clock is declared first and
    // destroyed last.
    testsupport::ManualClock clock;
    TestApp app(testsupport::TestAppOptions{{}, &clock, {}});
    HttpClient browser = app.client();
    ASSERT_EQ(browser.post("/api/auth/register", credentials("alice")).status, 200);
    // 2592000 seconds are 30 days of 86400. A session of exactly that age still works; one second
    // more ends it, so the request in between did not extend it.
    clock.advanceSeconds(2592000);
    EXPECT_EQ(browser.get("/api/no-route").status, 404);
    clock.advanceSeconds(1);
    EXPECT_EQ(browser.get("/api/no-route").status, 401);
    // The expired row is deleted, not merely ignored.
    EXPECT_EQ(app.db().queryRow("SELECT COUNT(*) FROM sessions").value()->integer(0), 0);
}

}  // namespace
}  // namespace auralcrate::api
