/*
 * Checks how the client obtains, caches and protects its access token. The fake accounts service
 * supplies the answers, the manual clock decides when a stored token has aged, and counting the
 * token requests shows whether the cache was used. Failures must store nothing, so that the next
 * call asks again. The last test goes through a search as well, because its errors and log lines
 * could carry a secret too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "metadata/spotify/exchange.h"
#include "spotify_fixture.h"
#include "testsupport/captured_log.h"

namespace auralcrate::metadata::spotify {
namespace {

using testsupport::FakeResponse;
using namespace std::chrono_literals;

// Either credential being empty makes newClient return null, and isConfigured accepts that null. A
// Client built directly still exists but reports itself as unconfigured.
TEST(SpotifyClient, ExistsOnlyWithBothCredentials) {
    EXPECT_EQ(newClient("", "secret"), nullptr);
    EXPECT_EQ(newClient("id", ""), nullptr);
    auto client = newClient("id", "secret");
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(isConfigured(client.get()));
    EXPECT_FALSE(isConfigured(nullptr));
    EXPECT_FALSE(Client("id", "").isConfigured());
}

TEST(SpotifyToken, IsRequestedWithBasicAuthorisationAndAFormBody) {
    SpotifyFixture f;
    auto token = f.client()->getToken();
    ASSERT_TRUE(token.ok()) << token.error().message;
    EXPECT_EQ(*token, "token-1");
    auto seen = f.server.requestsTo(kTokenPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "grant_type=client_credentials");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].header("Authorization"), "Basic " + base64(kClientId + ":" + kClientSecret));
    // Pins the encoder to a fixed result, since the check above uses the same base64() to build
    // its expectation.
    EXPECT_EQ(base64("client-id-1:s3cret-value"), "Y2xpZW50LWlkLTE6czNjcmV0LXZhbHVl");
}

// A 3600-second token counts as fresh for 3600 - 60 = 3540 seconds: at 3539 it is reused, and one
// second later it is fetched anew.
TEST(SpotifyToken, IsReusedUntilSixtySecondsBeforeItsExpiry) {
    SpotifyFixture f;
    auto client = f.client();
    ASSERT_TRUE(client->getToken().ok());
    f.clock.advanceSeconds(3539);
    ASSERT_TRUE(client->getToken().ok());
    EXPECT_EQ(f.server.requestsTo(kTokenPath).size(), 1u);
    f.clock.advanceSeconds(1);
    ASSERT_TRUE(client->getToken().ok());
    EXPECT_EQ(f.server.requestsTo(kTokenPath).size(), 2u);
}

// A life of 45 seconds is shorter than the 60-second margin, so the token is already stale when
// stored and three calls make three requests.
TEST(SpotifyToken, AShortLivedTokenIsRenewedOnEveryCall) {
    SpotifyFixture f;
    f.server.answer(kTokenPath, FakeResponse::json(200, tokenAnswer("short", 45)));
    auto client = f.client();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->getToken().ok());
    EXPECT_EQ(f.server.requestsTo(kTokenPath).size(), 3u);
}

TEST(SpotifyToken, ConcurrentCallersShareOneRequest) {
    SpotifyFixture f;
    auto slow = FakeResponse::json(200, tokenAnswer("shared", 3600));
    // The delay holds the first request open so that the other callers arrive while it is still
    // running.
    slow.delay = 150ms;
    f.server.answer(kTokenPath, slow);
    auto client = f.client();
    std::vector<std::thread> callers;
    std::vector<std::string> tokens(4);
    for (auto& t : tokens) {
        // Each thread writes its own element of a vector sized beforehand, so the captured
        // references stay valid and need no lock; the results are read only after the joins.
        callers.emplace_back([&] { t = client->getToken().valueOr("failed"); });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(tokens, std::vector<std::string>(4, "shared"));
    EXPECT_EQ(f.server.requestsTo(kTokenPath).size(), 1u);
}

struct FailedToken {
    const char* name;
    FakeResponse answer;
    std::string error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FailedToken& c, std::ostream* os) {
    *os << c.name;
}

class FailedTokens : public ::testing::TestWithParam<FailedToken> {};

TEST_P(FailedTokens, AreErrorsThatStoreNothing) {
    SpotifyFixture f;
    // The answers are served in order, so the second call gets the good token only if the failure
    // was not cached.
    f.server.script(kTokenPath, {GetParam().answer, FakeResponse::json(200, tokenAnswer("good", 3600))});
    auto client = f.client();
    auto token = client->getToken();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().message, GetParam().error);
    EXPECT_EQ(client->getToken().valueOr(""), "good");
}

// The case names become part of the test names, where GoogleTest allows no spaces or punctuation,
// hence "InvalidJson" in one word.
INSTANTIATE_TEST_SUITE_P(
    SpotifyToken, FailedTokens,
    ::testing::Values(
        FailedToken{"Refused", FakeResponse::json(400, R"({"error":"invalid_client"})"),
                    R"(token request failed with status 400: {"error":"invalid_client"})"},
        FailedToken{"InvalidJson", FakeResponse::json(200, "{nope"), "decoding token response: invalid JSON"},
        FailedToken{"HtmlPage", FakeResponse::text(200, "<html></html>", "text/html"),
                    "decoding token response: invalid JSON"},
        FailedToken{"WrongType", FakeResponse::json(200, R"({"access_token":"t","expires_in":"3600"})"),
                    "decoding token response: expires_in: expected an integer"},
        FailedToken{"MissingToken", FakeResponse::json(200, R"({"token_type":"Bearer","expires_in":3600})"),
                    "decoding token response: access_token: missing"},
        FailedToken{"Huge", FakeResponse::json(200, std::string(kMaxAnswerBytes + 10, ' ')),
                    "decoding token response: response larger than 2097152 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpotifyToken, AnUnreachableServiceIsARequestError) {
    SpotifyFixture f;
    ClientOptions options = f.options();
    {
        // This server is gone before the request is made, leaving an address where nothing
        // answers.
        testsupport::FakeHttpServer closed;
        options.accountsUrl = closed.baseUrl();
    }
    auto token = Client(kClientId, kClientSecret, options).getToken();
    ASSERT_FALSE(token.ok());
    EXPECT_TRUE(token.error().message.starts_with("requesting token: ")) << token.error().message;
}

TEST(SpotifySecrets, NeverReachTheLogOrTheErrors) {
    SpotifyFixture f;
    std::optional<testsupport::CapturedLog> log(std::in_place);
    // The first search fails on the token request and the second on the search itself, with a real
    // token in hand, so both error paths are examined.
    f.server.script(kTokenPath, {FakeResponse::json(401, "denied"),
                                 FakeResponse::json(200, tokenAnswer("tok-xyz", 3600))});
    f.server.answer(kSearchPath, FakeResponse::json(500, "boom"));
    auto client = f.client();
    std::vector<std::string> errors;
    errors.push_back(client->searchTrack("Song", "Band").error().message);
    errors.push_back(client->searchTrack("Song", "Band").error().message);
    // The lines are copied out before reset() destroys the capture.
    std::vector<std::string> logged = log->lines();
    log.reset();
    for (const auto& text : errors) {
        EXPECT_EQ(text.find(kClientSecret), std::string::npos) << text;
        EXPECT_EQ(text.find("tok-xyz"), std::string::npos) << text;
    }
    for (const auto& line : logged) {
        EXPECT_EQ(line.find(kClientSecret), std::string::npos) << line;
        EXPECT_EQ(line.find("tok-xyz"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace auralcrate::metadata::spotify
