// A MusicBrainz client pointed at a fake server, with pacing and Retry-After
// sleeps under the test's control.
#pragma once

#include <memory>

#include "metadata/musicbrainz/client.h"
#include "metadata/musicbrainz/ratelimit.h"
#include "net/interval_limiter.h"
#include "testsupport/fake_http_server.h"
#include "testsupport/fake_pacing.h"

namespace auralcrate::metadata::musicbrainz {

struct MbFixture {
    testsupport::FakeHttpServer server;
    testsupport::FakePacing pacing;  // records Retry-After sleeps and pacing waits
    net::IntervalLimiter limiter{kRequestInterval, pacing.time()};

    Client client(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        ClientOptions options;
        options.baseUrl = server.baseUrl();
        options.userAgent = "AuralCrate/test";
        options.timeout = timeout;
        options.limiter = &limiter;
        options.sleeper = pacing.sleeper();
        return Client(options);
    }
};

inline constexpr const char* kRecordingPath = "/ws/2/recording";

}  // namespace auralcrate::metadata::musicbrainz
