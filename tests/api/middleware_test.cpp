/*
 * Sends requests through the session and administrator guards and checks which ones get past. A
 * request without a valid session ends in 401, an ordinary user's request to an administrator path
 * in 403, and only after that does routing answer 200 or 404. The fixture supplies one cookie of
 * each kind, and some tests change the database beneath a live cookie to show that users and
 * rights are looked up anew.
 */
#include "api/middleware.h"

#include <utility>

#include "api/api_fixture.h"

namespace auralcrate::api {
namespace {

using fixtures::ApiTest;
using fixtures::SentRequest;
using nlohmann::json;

class MiddlewareTest : public ApiTest {
protected:
    void SetUp() override {
        // The order matters: the first account becomes the administrator, and registration has to
        // be opened before a second one can be created.
        adminCookie = registerUser("admin");
        openRegistration();
        userCookie = registerUser("listener");
    }
    std::string adminCookie;
    std::string userCookie;
};

TEST_F(MiddlewareTest, PathsUnderApiNeedASessionEvenWithoutARoute) {
    for (const char* path : {"/api/songs", "/api/nothing/here", "/apix", "/API/SONGS/", "/api/"}) {
        auto response = get(path);
        EXPECT_EQ(response.status, 401) << path;
        EXPECT_EQ(body(response), error("unauthorized")) << path;
    }
    // With a session the same path gives 404, so the 401 above came from the guard and not from
    // routing.
    auto routeless = get("/api/nothing/here", userCookie);
    EXPECT_EQ(routeless.status, 404);
    EXPECT_EQ(routeless.body, "Cannot GET /api/nothing/here");
}

TEST_F(MiddlewareTest, InvalidSessionsAreUnauthorized) {
    // The last value begins with a live token, so a match on a prefix would wrongly let it in.
    for (const std::string& cookie : {std::string(64, '0'), std::string("not-hex"), userCookie + "x"}) {
        auto response = get("/api/songs", cookie);
        EXPECT_EQ(response.status, 401) << cookie;
        EXPECT_EQ(body(response), error("unauthorized"));
    }
    ASSERT_TRUE(db->exec("DELETE FROM users WHERE username = 'listener'").ok());
    EXPECT_EQ(get("/api/songs", userCookie).status, 401);
}

TEST_F(MiddlewareTest, ALookupFailureIsUnauthorized) {
    // Without the table the lookup itself fails. The guard must stay closed and answer 401, not
    // let the request through or report a server error.
    ASSERT_TRUE(db->execScript("DROP TABLE sessions").ok());
    auto response = get("/api/songs", adminCookie);
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(body(response), error("unauthorized"));
}

TEST_F(MiddlewareTest, AdministratorPathsInAnyCaseOrSlashVariant) {
    // The administrator passes both guards and reaches the route, or the 404 where none exists.
    const std::pair<const char*, int> cases[] = {
        {"/api/admin/settings", 200}, {"/API/ADMIN/SETTINGS/", 200}, {"/Api/Admin/Settings//", 200},
        {"/api/admin", 404},          {"/api/ADMIN/", 404},          {"/api/admin/stats", 200},
        {"/api/adminx", 404}};
    for (const auto& [path, adminStatus] : cases) {
        EXPECT_EQ(get(path).status, 401) << path;
        auto listener = get(path, userCookie);
        EXPECT_EQ(listener.status, 403) << path;
        EXPECT_EQ(body(listener), error("admin access required")) << path;
        auto admin = get(path, adminCookie);
        EXPECT_EQ(admin.status, adminStatus) << path;
        // The guard covers methods other than GET too, even where no POST route exists.
        EXPECT_EQ(send({"POST", path, "{}", userCookie}).status, 403) << path;
    }
}

TEST_F(MiddlewareTest, AdministratorFlagIsReadOnEveryRequest) {
    EXPECT_EQ(get("/api/admin/stats", userCookie).status, 403);
    ASSERT_TRUE(db->exec("UPDATE users SET is_admin = 1 WHERE username = 'listener'").ok());
    EXPECT_EQ(get("/api/admin/stats", userCookie).status, 200);
    ASSERT_TRUE(db->exec("UPDATE users SET is_admin = 0 WHERE username = 'admin'").ok());
    EXPECT_EQ(get("/api/admin/stats", adminCookie).status, 403);
}

TEST_F(MiddlewareTest, HandlersBehindTheMiddlewareSeeTheUser) {
    router.get("/api/whoami", [](http::Request& request) {
        return http::Response::json(200, currentUser(request).toJson());
    });
    auto response = get("/api/whoami", userCookie);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(body(response)["username"], "listener");
    EXPECT_EQ(body(response)["isAdmin"], false);
}

TEST(CurrentUser, MissingUserIsAWiringFault) {
    http::Request request;
    EXPECT_EQ(findCurrentUser(request), nullptr);
    // A handler wired up without the guard gets an exception here, where findCurrentUser just
    // returns null.
    EXPECT_THROW(currentUser(request), http::HandlerError);
    request.locals[kUserLocal] = auth::User{"id", "name", true, 5};
    EXPECT_EQ(currentUser(request).username, "name");
}

}  // namespace
}  // namespace auralcrate::api
