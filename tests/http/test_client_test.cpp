// The test client itself: other test programs lean on its cookie jar and its
// reconnecting keep-alive.
#include "server_fixture.h"

namespace auralcrate::http {
namespace {

TEST_F(ServerFixture, TestClientKeepsAndDropsCookiesAsTheServerSays) {
    router.post("/login", [](Request&) {
        Response response = Response::json(200, nlohmann::json{{"ok", true}});
        response.headers.emplace_back("Set-Cookie",
                                      "session=abc123; Path=/; Max-Age=2592000; HttpOnly; SameSite=Lax");
        // Has no attributes, unlike the cookie above; the jar must strip the attributes there and
        // send both back as plain name=value pairs in this order.
        response.headers.emplace_back("Set-Cookie", "theme=dark");
        return response;
    });
    router.post("/logout", [](Request&) {
        Response response = Response::json(200, nlohmann::json{{"success", true}});
        // The two cookies are dropped in different ways: a past Expires date here, Max-Age=0
        // below. The second still has the value x, so a jar that ignored Max-Age would go on
        // sending theme=x.
        response.headers.emplace_back("Set-Cookie",
                                      "session=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
        response.headers.emplace_back("Set-Cookie", "theme=x; Max-Age=0");
        return response;
    });
    // Echoes the Cookie header, so the checks see what the client really sent.
    router.get("/cookies", [](Request& r) { return Response::text(200, r.header("Cookie")); });
    router.get("/close", [](Request&) {
        Response response = Response::text(200, "bye");
        response.setHeader("Connection", "close");
        return response;
    });
    start();

    auto client = this->client();
    auto login = client.post("/login", nlohmann::json{{"username", "a"}});
    EXPECT_EQ(login.json()["ok"], true);
    EXPECT_EQ(client.cookie("session"), "abc123");
    EXPECT_EQ(client.get("/cookies").body, "session=abc123; theme=dark");
    EXPECT_EQ(client.get("/close").body, "bye");
    EXPECT_FALSE(client.connected());               // the server said close
    EXPECT_EQ(client.get("/cookies").status, 200);  // and the next request reconnects
    client.post("/logout", nlohmann::json::object());
    EXPECT_EQ(client.cookie("session"), "");
    // A jar that merely stored the empty value would pass the check above but send "session="
    // here.
    EXPECT_EQ(client.get("/cookies").body, "");
}

}  // namespace
}  // namespace auralcrate::http
