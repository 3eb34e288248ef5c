// A Spotify client whose accounts service and Web API are one fake server,
// with a hand-moved clock for token expiry and no pacing waits.
#pragma once

#include <memory>

#include "metadata/spotify/client.h"
#include "testsupport/fake_http_server.h"
#include "testsupport/fake_pacing.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::metadata::spotify {

inline constexpr const char* kTokenPath = "/api/token";
inline constexpr const char* kSearchPath = "/v1/search";
inline const std::string kClientId = "client-id-1";
inline const std::string kClientSecret = "s3cret-value";

// The token is pasted in without JSON escaping, so it must not contain quotes or backslashes.
inline std::string tokenAnswer(const std::string& token, int expiresIn) {
    return R"({"access_token":")" + token + R"(","token_type":"Bearer","expires_in":)" +
           std::to_string(expiresIn) + "}";
}

// Clients keep a pointer to the clock here, so the fixture has to outlive each client it makes;
// declaring it first in a test ensures that.
struct SpotifyFixture {
    testsupport::FakeHttpServer server;
    testsupport::FakePacing pacing;
    testsupport::ManualClock clock;

    SpotifyFixture() {
        // Gives tests a working token lasting 3600 seconds; a test that needs another answer sets
        // its own for the same path.
        server.answer(kTokenPath, testsupport::FakeResponse::json(200, tokenAnswer("token-1", 3600)));
    }

    ClientOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        ClientOptions o;
        // With one server behind both addresses, requests() shows token and API calls together.
        o.accountsUrl = server.baseUrl();
        o.apiUrl = server.baseUrl();
        o.timeout = timeout;
        o.pacing = pacing.time();
        o.clock = &clock;
        return o;
    }
    std::unique_ptr<Client> client(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return newClient(kClientId, kClientSecret, options(timeout));
    }
};

}  // namespace auralcrate::metadata::spotify
