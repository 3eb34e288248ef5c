// The bodies each route takes, in the real application over loopback HTTP: a
// body past its route's limit is refused from its head, a body within it is
// read, and the JSON reader stops at the bounds that limit gives.
#include "api/body_limits.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/http_client.h"
#include "testsupport/test_app.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::TestApp;

// A sign-in body padded to at least `bytes` with "{}" entries: a text that
// would build a value every three bytes.
std::string paddedCredentials(std::size_t bytes, const char* entry) {
    std::string body = R"({"username":"x","password":"y","pad":[)";
    for (bool first = true; body.size() < bytes; first = false) {
        if (!first) body += ",";
        body += entry;
    }
    return body + "]}";
}

std::string jsonHead(const std::string& path, std::size_t length, const std::string& cookie = "") {
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    if (!cookie.empty()) head += "Cookie: session=" + cookie + "\r\n";
    return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

class BodyLimitsTest : public ::testing::Test {
protected:
    // Registers the first user (the administrator) and returns the session cookie.
    std::string signedIn(HttpClient& client) {
        auto registered =
            client.post("/api/auth/register", json{{"username", "alice"}, {"password", "secret1"}});
        EXPECT_EQ(registered.status, 200) << registered.body;
        return client.cookie("session");
    }

    TestApp app;
};

TEST_F(BodyLimitsTest, SignInRefusesAHugePaddedBodyFromItsHead) {
    const std::string body = paddedCredentials(20'000'000, "{}");
    auto client = app.client();
    // The head and a first piece only: the answer must not wait for the rest.
    ASSERT_TRUE(client.sendRaw(jsonHead("/api/auth/login", body.size()) + body.substr(0, 64 * 1024)));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 413);
    EXPECT_EQ(response->body, "Request Entity Too Large");
    EXPECT_TRUE(client.waitForClose());

    // The route still answers bodies within its limit.
    auto other = app.client();
    EXPECT_EQ(other.post("/api/auth/login", json{{"username", "x"}, {"password", "y"}}).status, 401);
}

TEST_F(BodyLimitsTest, SignInRefusesWithItsOwnTextABodyWithinItsLimitThatBuildsTooMuch) {
    auto client = app.client();
    // Under the route's limit, but a value every two bytes: past the values
    // that limit lets the reader build.
    const std::string dense = paddedCredentials(kSmallJsonBody.bytes - 1000, "0");
    ASSERT_LT(dense.size(), kSmallJsonBody.bytes);
    auto refused = client.request("POST", "/api/auth/login", dense, {{"Content-Type", "application/json"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"({"error":"invalid body"})");
    // The same padding, sparse enough, is read and the sign-in checked.
    const std::string sparse = paddedCredentials(kSmallJsonBody.bytes - 1000, "\"0123456789abcdef\"");
    auto checked = client.request("POST", "/api/auth/login", sparse, {{"Content-Type", "application/json"}});
    EXPECT_EQ(checked.status, 401);
}

// A song object as the song lists send it.
json songItem(int i) {
    const std::string id = "3f2504e0-4f89-11d3-9a0c-" + std::to_string(100'000'000'000 + i);
    return {{"id", id},
            {"title", "Song number " + std::to_string(i)},
            {"artist", "Some Artist"},
            {"album", "Some Album"},
            {"albumId", "b1a2c3d4-4f89-11d3-9a0c-0305e82c3301"},
            {"duration", 215.3},
            {"coverUrl", "/api/cover/" + id},
            {"lufsIntegrated", -9.2},
            {"lufsTruePeak", -0.3},
            {"artists", {{{"id", "c1a2c3d4-4f89-11d3-9a0c-0305e82c3301"}, {"name", "Some Artist"}}}},
            {"genres", {"Rock"}}};
}

TEST_F(BodyLimitsTest, PlaybackCommandsTakeABodyJustUnderTheirLimit) {
    auto client = app.client();
    const std::string cookie = signedIn(client);

    // Song objects as the song lists send them, the body padded with white
    // space to one byte under the limit (a state at the budget itself is read
    // by the playback route tests; over loopback in a sanitized build it
    // would take longer than the test client waits).
    json queue = json::array();
    for (int i = 0; i < 1000; ++i) queue.push_back(songItem(i));
    std::string body = json{{"deviceId", "A"}, {"command", "sync"}, {"state", {{"queue", queue}}}}.dump();
    const std::size_t justUnder = kPlaybackCommandBody.bytes - 1;
    ASSERT_LT(body.size(), justUnder);
    body.append(justUnder - body.size(), ' ');
    auto accepted =
        client.request("POST", "/api/playback/commands", body, {{"Content-Type", "application/json"}});
    ASSERT_EQ(accepted.status, 200) << accepted.body.substr(0, 200);
    EXPECT_EQ(accepted.json()["state"]["queue"], queue);

    // One byte more is refused from the head.
    auto over = app.client();
    ASSERT_TRUE(over.sendRaw(jsonHead("/api/playback/commands", kPlaybackCommandBody.bytes + 1, cookie)));
    auto refused = over.readResponse();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 413);
}

struct RouteCase {
    const char* path;
    std::uint64_t limit;
};

TEST_F(BodyLimitsTest, EachRouteRefusesPastItsOwnLimitFromTheHead) {
    auto client = app.client();
    const std::string cookie = signedIn(client);
    for (const RouteCase& c : {RouteCase{"/api/search/history", kSmallJsonBody.bytes},
                               RouteCase{"/api/playlists", kSongIdListBody.bytes},
                               RouteCase{"/api/debug/errors", kErrorBatchBody.bytes},
                               RouteCase{"/api/admin/dbg/db-query", kStatementBody.bytes},
                               RouteCase{"/api/admin/upload", kAudioUploadBody.bytes}}) {
        auto over = app.client();
        ASSERT_TRUE(over.sendRaw(jsonHead(c.path, c.limit + 1, cookie)));
        auto refused = over.readResponse();
        ASSERT_TRUE(refused.has_value()) << c.path;
        EXPECT_EQ(refused->status, 413) << c.path;
    }
    // A route that is refused by its guard answers that, its body unread.
    auto anonymous = app.client();
    ASSERT_TRUE(anonymous.sendRaw(jsonHead("/api/playlists", kSongIdListBody.bytes + 1)));
    auto guarded = anonymous.readResponse();
    ASSERT_TRUE(guarded.has_value());
    EXPECT_EQ(guarded->status, 401);
}

// Routes that read no body answer at once when one is announced and never
// sent, and the connection ends after the answer; without a body they
// answer as ever, on a connection that goes on.
TEST_F(BodyLimitsTest, RoutesThatReadNoBodyAnswerWithoutWaitingForOne) {
    auto client = app.client();
    const std::string cookie = signedIn(client);
    for (const char* line : {"GET /api/auth/me", "GET /api/songs", "POST /api/auth/logout"}) {
        auto announced = app.client();
        ASSERT_TRUE(announced.sendRaw(std::string(line) + " HTTP/1.1\r\nHost: x\r\nCookie: session=" +
                                      cookie + "\r\nContent-Length: 60000\r\n\r\n"));
        auto response = announced.readResponse();
        ASSERT_TRUE(response.has_value()) << line;
        EXPECT_EQ(response->status, 200) << line;
        EXPECT_EQ(response->header("Connection"), "close") << line;
        EXPECT_TRUE(announced.waitForClose()) << line;
    }
    // The sign-out above ended the session; a request without a body goes on as ever.
    auto plain = app.client();
    EXPECT_EQ(plain.get("/api/auth/me").body, R"({"user":null})");
    EXPECT_EQ(plain.get("/api/auth/status").status, 200);
}

}  // namespace
}  // namespace auralcrate::api
