// The places of the event streams over real HTTP: a client that has gone gives
// its place back at once, signing out (or an expired session's deletion) ends
// the streams opened with that session, and at the process-wide cap a user
// without streams still gets one.
#include <gtest/gtest.h>

#include <string>

#include "api/admin_http_fixture.h"
#include "auth/accounts.h"
#include "testsupport/manual_clock.h"
#include "testsupport/server_probe.h"

namespace auralcrate::api {
namespace {

using namespace fixtures;
using nlohmann::json;

constexpr const char* kPlayback = "/api/playback/stream";

// Pings and ticks an hour apart: nothing but the tested cause ends a stream.
testsupport::TestAppOptions quietStreams(const Clock* clock = nullptr, std::size_t places = 0) {
    testsupport::TestAppOptions options;
    options.clock = clock;
    // places is captured by value, as the function runs after quietStreams has returned. With 0
    // places the application keeps its own cap.
    options.adjust = [places](app::AppOptions& app) {
        app.playbackStreamPeriods.ping = 1h;
        app.statusStreamPeriods = {1h, 1h};
        if (places > 0) app.eventStreamPlaces = places;
    };
    return options;
}

// Opened, with its comment and first frame read.
bool openedAndRead(StatusStream& stream) {
    // Reading both leaves nothing of the opening behind: afterwards a next() without a value means
    // the stream ended, and a further frame is a new change.
    return stream.opened() && stream.head().status == 200 && stream.next() == ": connected\n\n" &&
           stream.nextFrame().has_value();
}

// Each call signs in anew and returns that session's id, so one user can hold several sessions at
// once.
std::string signIn(TestApp& app, const std::string& username) {
    HttpClient client = app.client();
    auto reply = client.post("/api/auth/login", json{{"username", username}, {"password", "secret1"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return client.cookie("session");
}

// "admin" has to be registered first: the first account becomes the administrator, and only then
// can it open registration for the names that follow.
std::string registerUser(TestApp& app, const std::string& username) {
    HttpClient client = app.client();
    auto reply = client.post("/api/auth/register", json{{"username", username}, {"password", "secret1"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (username == "admin") {
        EXPECT_EQ(client.put("/api/admin/settings", json{{"registrationEnabled", true}}).status, 200);
    }
    return client.cookie("session");
}

// Counts the streams of every kind, though it asks the playback share: the places behind it are
// those of the whole process.
std::size_t openStreams(TestApp& app) {
    return app.app().context().playbackStreamShare.places().openCount();
}

TEST(StreamPlacesOverHttp, AClientThatHasGoneGivesItsPlaceBackAtOnce) {
    TestApp app(quietStreams());
    const std::string session = registerUser(app, "admin");
    for (const char* path : {kPlayback, "/api/admin/process-status"}) {
        SCOPED_TRACE(path);
        // Two streams for the two ways a client can go: one by close(), the other by reset(). Both
        // must free their place.
        StatusStream closed(app, session, path);
        StatusStream reset(app, session, path);
        ASSERT_TRUE(openedAndRead(closed));
        ASSERT_TRUE(openedAndRead(reset));
        ASSERT_EQ(openStreams(app), 2u);
        closed.close();
        reset.reset();
        // Long before the next ping or tick, an hour away.
        EXPECT_TRUE(eventually([&] { return openStreams(app) == 0; }));
        // The connections must go as well as the places. Both are polled, since the server notices
        // the leaving on its own time, after the client's call has returned.
        EXPECT_TRUE(eventually([&] { return http::ServerProbe::openConnections(app.app().server()) == 0; }));
    }
    // A process-status stream subscribes to the job status; that subscription must not outlive it.
    EXPECT_EQ(app.app().context().jobRuntime.status.subscriberCount(), 0u);
}

TEST(StreamPlacesOverHttp, SigningOutEndsTheStreamsOfThatSessionOnly) {
    TestApp app(quietStreams());
    const std::string signedOut = registerUser(app, "admin");
    // A second session of the same user. If signing out ended streams by user instead of by
    // session, kept would end too and the test would fail.
    const std::string other = signIn(app, "admin");
    StatusStream playback(app, signedOut, kPlayback);
    StatusStream status(app, signedOut);
    StatusStream kept(app, other, kPlayback);
    ASSERT_TRUE(openedAndRead(playback));
    ASSERT_TRUE(openedAndRead(status));
    ASSERT_TRUE(openedAndRead(kept));

    HttpClient client = app.client();
    client.setCookie("session", signedOut);
    ASSERT_EQ(client.post("/api/auth/logout", json::object()).status, 200);
    // With pings an hour away, the missing value can only come from the stream's end.
    EXPECT_FALSE(playback.next().has_value());
    EXPECT_FALSE(status.next().has_value());
    // Three streams were open and two ended with their session, which leaves kept.
    EXPECT_TRUE(eventually([&] { return openStreams(app) == 1; }));

    // The other session's stream goes on and hears the next change.
    HttpClient stillIn = app.client();
    stillIn.setCookie("session", other);
    ASSERT_EQ(stillIn.post("/api/playback/commands", json{{"deviceId", "d"}, {"command", "play"}}).status,
              200);
    auto frame = kept.nextFrame();
    ASSERT_TRUE(frame);
    // This command is the first playback change in a new application, hence revision 1. The frame
    // sent on opening was already read by openedAndRead.
    EXPECT_EQ((*frame)["revision"], 1);
}

TEST(StreamPlacesOverHttp, AnExpiredSessionDeletedWhenPresentedEndsItsStreams) {
    testsupport::ManualClock clock;
    TestApp app(quietStreams(&clock));
    const std::string session = registerUser(app, "admin");
    StatusStream playback(app, session, kPlayback);
    ASSERT_TRUE(openedAndRead(playback));

    // One second past the lifetime, so the session is expired without any doubt about the boundary
    // itself.
    clock.advanceSeconds(auth::kSessionLifetimeSeconds + 1);
    HttpClient client = app.client();
    client.setCookie("session", session);
    // Presenting the expired session is what gets it deleted. The request is refused with 401, and
    // the deletion ends the stream opened with that session.
    EXPECT_EQ(client.get("/api/songs").status, 401);
    EXPECT_FALSE(playback.next().has_value());
    EXPECT_TRUE(eventually([&] { return openStreams(app) == 0; }));
}

TEST(StreamPlacesOverHttp, AtTheCapAUserWithoutStreamsGetsOne) {
    // A cap of 2, which the administrator's two streams fill. Lena's would be the third: she holds
    // none and the administrator two, so the administrator's oldest goes and the count is 2 again.
    TestApp app(quietStreams(nullptr, 2));
    const std::string admin = registerUser(app, "admin");
    const std::string listener = registerUser(app, "lena");
    StatusStream oldest(app, admin, kPlayback);
    StatusStream newer(app, admin, kPlayback);
    ASSERT_TRUE(openedAndRead(oldest));
    ASSERT_TRUE(openedAndRead(newer));

    StatusStream lenas(app, listener, kPlayback);
    EXPECT_TRUE(openedAndRead(lenas));
    EXPECT_FALSE(oldest.next().has_value());  // made way
    EXPECT_TRUE(eventually([&] { return openStreams(app) == 2; }));
}

}  // namespace
}  // namespace auralcrate::api
