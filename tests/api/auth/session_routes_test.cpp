/*
 * Checks the life of a session through the router: signing in, reading the current user,
 * refreshing, expiring and signing out. Tests usually register a user, take the session cookie
 * from the reply and send it back with later requests, moving the manual clock to reach time
 * limits. Replies are compared by exact text, and the sessions table is queried where stored state
 * matters. The last test builds a second set of services over the same database to make session
 * creation fail.
 */
#include "api/api_fixture.h"
#include "auth/session_id.h"

namespace auralcrate::api {
namespace {

using fixtures::ApiTest;
using fixtures::SentRequest;
using nlohmann::json;

class SessionRoutesTest : public ApiTest {};

TEST_F(SessionRoutesTest, LoginSetsTheCookieAndAnswersTheUser) {
    registerUser("alice");
    auto response = post("/api/auth/login", credentials("alice", "secret1"));
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(body(response)["username"], "alice");
    auto cookie = sessionSet(response);
    ASSERT_TRUE(cookie);
    EXPECT_TRUE(auth::isWellFormedSessionId(*cookie));
    // The cookie's own value must not be found as a row id; only the key derived from it by
    // sessionKey() is. Someone reading the table therefore does not see the cookie value there.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE id = ?", {*cookie}), 0);  // stored hashed
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE id = ?", {auth::sessionKey(*cookie)}), 1);
    EXPECT_EQ(body(get("/api/auth/me", *cookie))["user"]["username"], "alice");
}

TEST_F(SessionRoutesTest, LoginFailures) {
    registerUser("alice");
    // A wrong password and an unknown name get the same 401 and text, so the reply does not tell
    // which names exist. Empty or missing fields and an 80-byte password, which registration would
    // refuse with a 400, are also plain failed sign-ins here. Only unparsable or wrongly typed
    // bodies give 400.
    const std::vector<std::pair<std::string, int>> cases = {
        {credentials("alice", "wrong-password"), 401},
        {credentials("nobody", "secret1"), 401},
        {credentials("", ""), 401},
        {"{}", 401},
        {credentials("Alice", "secret1"), 401},
        {credentials("alice", std::string(80, 'x')), 401},
        {"not json", 400},
        {R"({"username":1,"password":"secret1"})", 400},
        {"[1,2]", 400},
    };
    for (const auto& [text, status] : cases) {
        auto response = post("/api/auth/login", text);
        EXPECT_EQ(response.status, status) << text;
        EXPECT_EQ(body(response), error(status == 401 ? "invalid username or password" : "invalid body"))
            << text;
        // A refused sign-in must not hand out a session.
        EXPECT_FALSE(sessionSet(response)) << text;
    }
}

TEST_F(SessionRoutesTest, RapidWrongPasswordsAreSlowedUntilTheWaitEnds) {
    registerUser("alice");
    auto login = [&](const std::string& password, const std::string& address) {
        SentRequest sent{"POST", "/api/auth/login", credentials("alice", password), ""};
        sent.clientAddress = address;
        return send(sent);
    };
    int checked = 0;
    int slowed = 0;
    // The clock stands still during the loop, so no wait runs out and the attempts count as one
    // burst.
    for (int i = 0; i < 60; ++i) {
        auto response = login("guess" + std::to_string(i), "10.1.1.1");
        if (response.status == 401) ++checked;
        if (response.status == 429) {
            ++slowed;
            EXPECT_EQ(response.header("Retry-After"), "1");
            EXPECT_EQ(body(response), error("too many failed sign-ins, try again in 1 s"));
        }
    }
    // The bound leaves room for tuning the number of free attempts. The sum of 60 shows that every
    // reply was either 401 or 429.
    EXPECT_LE(checked, 20);
    EXPECT_EQ(checked + slowed, 60);
    // Even the right password waits, at the guessing address and at any other
    // from a browser without the account's mark (sign_in_guessing_test.cpp
    // has the browsers with one).
    EXPECT_EQ(login("secret1", "10.1.1.1").status, 429);
    EXPECT_EQ(login("secret1", "10.2.2.2").status, 429);
    // One second is what Retry-After announced; after it the right password works again.
    clock.advanceSeconds(1);
    EXPECT_EQ(login("secret1", "10.1.1.1").status, 200);
}

TEST_F(SessionRoutesTest, LoginAdoptsAnExistingLikedSongsPlaylist) {
    registerUser("alice");
    // Registering already made a liked playlist, so it is removed to leave room for one that is
    // known only by its name.
    ASSERT_TRUE(db->execScript("DELETE FROM playlists").ok());
    // The row is inserted without a default_type. Signing in must mark this row as the liked
    // playlist instead of adding a second one, so the count stays 1 and the id stays 'mine'.
    ASSERT_TRUE(db->exec("INSERT INTO playlists (id, user_id, name, created_at, updated_at) "
                         "SELECT 'mine', id, 'Liked Songs', 1, 1 FROM users")
                    .ok());
    ASSERT_EQ(post("/api/auth/login", credentials("alice", "secret1")).status, 200);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlists"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlists WHERE id = 'mine' AND default_type = 'liked'"), 1);
}

TEST_F(SessionRoutesTest, LogoutAlwaysSucceedsAndClearsTheCookie) {
    // An empty value with both a past Expires and Max-Age=0 makes the browser drop the cookie.
    const std::string expectedClear =
        "session=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; Path=/; HttpOnly; "
        "SameSite=Lax";
    auto anonymous = post("/api/auth/logout", "");
    EXPECT_EQ(anonymous.status, 200);
    EXPECT_EQ(anonymous.body, R"({"success":true})");
    EXPECT_EQ(anonymous.header("Set-Cookie"), expectedClear);

    std::string cookie = registerUser("alice");
    auto response = post("/api/auth/logout", "", cookie);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Set-Cookie"), expectedClear);
    // Sending the old cookie again shows that the session ended on the server, not just in the
    // browser.
    EXPECT_EQ(get("/api/auth/me", cookie).body, R"({"user":null})");
    // An unknown id and a malformed one are no errors either, so a client can sign out whatever it
    // holds.
    EXPECT_EQ(post("/api/auth/logout", "", std::string(64, 'f')).status, 200);
    EXPECT_EQ(post("/api/auth/logout", "", "garbage").status, 200);
}

TEST_F(SessionRoutesTest, SecureFlagBehindATlsProxy) {
    registerUser("alice");
    auto login =
        send({"POST", "/api/auth/login", credentials("alice", "secret1"), "", "application/json", true});
    EXPECT_TRUE(login.header("Set-Cookie").ends_with("; HttpOnly; SameSite=Lax; Secure"))
        << login.header("Set-Cookie");
    auto logout = send({"POST", "/api/auth/logout", "", "", "application/json", true});
    EXPECT_TRUE(logout.header("Set-Cookie").ends_with("; Secure"));
    // The same server then gets a request without the proxy flag, so Secure is decided for each
    // request.
    auto plain = post("/api/auth/login", credentials("alice", "secret1"));
    EXPECT_EQ(plain.header("Set-Cookie").find("Secure"), std::string::npos);
}

TEST_F(SessionRoutesTest, MeAnswersNullForAnyBadSession) {
    EXPECT_EQ(get("/api/auth/me").body, R"({"user":null})");
    // An unknown id of 64 characters, one that is too short and one of 64 capital Zs all get a 200
    // with a null user, not the 401 that other routes give.
    for (const std::string& cookie : {std::string(64, 'a'), std::string("short"), std::string(64, 'Z')}) {
        auto response = get("/api/auth/me", cookie);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, R"({"user":null})");
    }
}

TEST_F(SessionRoutesTest, StatusCountsUsersOnly) {
    EXPECT_EQ(get("/api/auth/status").body, R"({"hasUsers":false,"registrationOpen":true})");
    registerUser("alice");
    openRegistration();
    // The setting is now open, yet registrationOpen is false, and before the first account it was
    // true with the setting untouched. The field follows whether users exist.
    EXPECT_EQ(get("/api/auth/status").body, R"({"hasUsers":true,"registrationOpen":false})");
}

TEST_F(SessionRoutesTest, SessionExpiresAfterItsLastSecondAndIsDeleted) {
    std::string cookie = registerUser("alice");
    // 2592000 seconds is the session's whole 30 days, and its last second still counts.
    clock.advanceSeconds(2592000);
    EXPECT_EQ(get("/api/auth/refresh", cookie).status, 200);  // valid at expires_at
    // The refresh cut the old session to 600 s; use a fresh login for the boundary.
    auto login = post("/api/auth/login", credentials("alice", "secret1"));
    cookie = *sessionSet(login);
    clock.advanceSeconds(2592000);
    EXPECT_EQ(body(get("/api/auth/me", cookie))["user"]["username"], "alice");
    clock.advanceSeconds(1);
    auto expired = get("/api/songs", cookie);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(body(expired), error("unauthorized"));
    // The refused request also removed the expired row, so no separate cleanup is needed for it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions WHERE id = ?", {auth::sessionKey(cookie)}), 0);
}

TEST_F(SessionRoutesTest, MeDeletesAnExpiredSession) {
    std::string cookie = registerUser("alice");
    // This is one second past the 30 days. Here /me meets the expired session first and has to
    // delete it itself.
    clock.advanceSeconds(2592001);
    EXPECT_EQ(get("/api/auth/me", cookie).body, R"({"user":null})");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 0);
}

// The old session outlives the refresh for a while, so requests already sent with it still
// succeed. It works at 600 seconds and fails at 601, while the new one goes on.
TEST_F(SessionRoutesTest, RefreshGivesANewSessionAndTheOldOneEndsIn600Seconds) {
    std::string old = registerUser("alice");
    auto response = get("/api/auth/refresh", old);
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(body(response)["username"], "alice");
    auto fresh = sessionSet(response);
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, old);
    EXPECT_EQ(response.header("Set-Cookie"),
              "session=" + *fresh + "; Max-Age=2592000; Path=/; HttpOnly; SameSite=Lax");

    clock.advanceSeconds(600);
    // A path without a route tells the two outcomes apart: 404 means the session was accepted and
    // routing went on, 401 that the request was stopped before it.
    EXPECT_EQ(get("/api/no-route", old).status, 404);  // passes the middleware: still valid
    clock.advanceSeconds(1);
    EXPECT_EQ(get("/api/no-route", old).status, 401);
    EXPECT_EQ(get("/api/auth/refresh/", old).status, 401);
    EXPECT_EQ(body(get("/api/auth/me", *fresh))["user"]["username"], "alice");

    EXPECT_EQ(get("/api/auth/refresh").status, 401);
    // The session is valid here, so the 404 comes from the method: refresh answers GET only.
    EXPECT_EQ(send({"POST", "/api/auth/refresh", "", *fresh}).status, 404);
}

TEST_F(SessionRoutesTest, RefreshFailureIsAServerErrorWithItsText) {
    std::string cookie = registerUser("alice");
    app::ServicesOptions failingRandom;
    // The random source for session ids always fails, so refresh cannot make a new id.
    failingRandom.sessionRandom = [](std::uint8_t*, std::size_t) -> Status { return internal("no entropy"); };
    // These services share the fixture's database, cache and clock, so the cookie registered
    // through the first set is valid here too. send() uses the fixture's own router, which is why
    // the request is built by hand below.
    app::AppServices broken(*db, cache, clock, std::move(failingRandom));
    http::Router brokenRouter;
    registerRoutes(brokenRouter, broken.context());
    http::Request request;
    request.method = "GET";
    request.path = request.rawPath = request.target = "/api/auth/refresh";
    request.headers.add("Cookie", "session=" + cookie);
    auto response = brokenRouter.dispatch(request);
    EXPECT_EQ(response.status, 500);
    // Unlike the plain "server error" of other failures, this reply carries the cause after the
    // name of the failed step.
    EXPECT_EQ(body(response), error("generate session id: no entropy"));
    EXPECT_FALSE(sessionSet(response));
}

}  // namespace
}  // namespace auralcrate::api
