// The public information route over real HTTP, behind the request logger and
// the rate limiter of the application.
#include <gtest/gtest.h>

#include "testsupport/test_app.h"

namespace auralcrate::api {
namespace {

// Sends requests to a fresh application for each test, so the request log and the rate limit
// counters start empty. The tests read the answer itself, the headers added around it and the line
// logged for it.
class InfoTest : public ::testing::Test {
protected:
    testsupport::TestApp app;
};

TEST_F(InfoTest, AnswersTheVersionWithoutACookie) {
    auto client = app.client();
    auto response = client.get("/api/info");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"version":"dev"})");
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.header("X-RateLimit-Limit"), "600");
    // The request being answered is already counted: 600 less 1.
    EXPECT_EQ(response.header("X-RateLimit-Remaining"), "599");
    EXPECT_EQ(client.get("/API/Info/").body, R"({"version":"dev"})");
}

TEST_F(InfoTest, HeadAnswersLikeGetWithoutABody) {
    auto client = app.client();
    auto get = client.get("/api/info");
    auto head = client.head("/api/info");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // The length is that of the body GET would send, although HEAD sends none.
    EXPECT_EQ(head.header("Content-Length"), get.header("Content-Length"));
    EXPECT_EQ(head.header("Content-Type"), "application/json");
}

TEST_F(InfoTest, LogsEachRequestWithTheClientAddress) {
    auto client = app.client();
    client.get("/api/info?x=1");
    auto lines = app.requestLog();
    ASSERT_EQ(lines.size(), 1u);
    // "15:04:05 | 200 |      1.234ms | 10.0.0.7 | GET | /api/info | -"
    std::vector<std::string> fields;
    std::string_view rest = lines[0];
    // Each pass cuts off the text before a separator and the three characters of the separator
    // itself. Six separators leave the seventh field in rest, which is added after the loop with
    // its newline.
    for (std::size_t bar; (bar = rest.find(" | ")) != std::string_view::npos; rest.remove_prefix(bar + 3)) {
        fields.emplace_back(rest.substr(0, bar));
    }
    fields.emplace_back(rest);
    ASSERT_EQ(fields.size(), 7u) << lines[0];
    EXPECT_EQ(fields[0].size(), 8u);
    EXPECT_EQ(fields[1], "200");
    EXPECT_EQ(fields[2].front(), ' ');  // right-aligned latency
    EXPECT_EQ(fields[3], client.forwardedFor());
    EXPECT_EQ(fields[4], "GET");
    EXPECT_EQ(fields[5], "/api/info");  // without the query
    EXPECT_EQ(fields[6], "-\n");
}

TEST_F(InfoTest, EveryRequestCountsAgainstOneWindowPerAddress) {
    auto client = app.client();
    // Runs 599 requests, the remaining count falling from 599 to 1. Odd turns ask for the real
    // route and even ones for an unknown path. The 600th request, after the loop, is still served
    // with 0 left, and the 601st is refused.
    for (int i = 1; i < 600; ++i) {
        // Requests that find no route count alike.
        ASSERT_EQ(client.get(i % 2 ? "/api/info" : "/nothing").header("X-RateLimit-Remaining"),
                  std::to_string(600 - i));
    }
    EXPECT_EQ(client.get("/api/info").header("X-RateLimit-Remaining"), "0");
    auto refused = client.get("/api/info");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "Too Many Requests");
    EXPECT_FALSE(refused.header("Retry-After").empty());
    EXPECT_EQ(app.client().get("/api/info").status, 200);  // another address
}

}  // namespace
}  // namespace auralcrate::api
