// The process-status event stream over real HTTP.
#include <gtest/gtest.h>

#include "api/admin_http_fixture.h"
#include "testsupport/server_probe.h"

namespace auralcrate::api {
namespace {

using namespace fixtures;

TEST(ProcessStatusOverHttp, SendsTheEventStreamHeadCommentAndFrames) {
    TestApp app(shortPeriods());
    HttpClient admin = app.client();
    registerAdministrator(admin);

    StatusStream stream(app, admin.cookie("session"));
    ASSERT_TRUE(stream.opened());
    EXPECT_EQ(stream.head().status, 200);
    EXPECT_EQ(stream.head().header("Content-Type"), "text/event-stream");
    EXPECT_EQ(stream.head().header("Cache-Control"), "no-cache");
    EXPECT_EQ(stream.head().header("X-Accel-Buffering"), "no");
    EXPECT_EQ(stream.head().header("Connection"), "keep-alive");
    // A line that starts with a colon is a comment in the event stream format, which clients
    // ignore. It is read here so that the loop below starts at the frames.
    EXPECT_EQ(stream.next(), ": connected\n\n");
    // The library's size is measured in the background from the start: the
    // frames carry it once the first walk is done.
    bool measured = false;
    // The limit of 400 frames turns a measurement that never arrives into a failure instead of an
    // endless wait.
    for (int i = 0; i < 400 && !measured; ++i) {
        auto frame = stream.nextFrame();
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ((*frame)["status"]["running"], false);
        measured = frame->contains("storageBytes");
    }
    EXPECT_TRUE(measured);
}

TEST(ProcessStatusOverHttp, ADepartedClientFreesItsConnectionAndSubscription) {
    TestApp app(shortPeriods());
    HttpClient admin = app.client();
    registerAdministrator(admin);
    // The client's own connection must be gone first. From a count of zero, the zero at the end
    // can only mean that the stream's connection was released.
    admin.close();
    ASSERT_TRUE(eventually([&] { return http::ServerProbe::openConnections(app.app().server()) == 0; }));

    StatusStream stream(app, admin.cookie("session"));
    ASSERT_TRUE(stream.opened());
    // Two tries, because the stream opens with a comment and not with a status frame. A received
    // frame also shows that the stream is running before the subscribers are counted.
    ASSERT_TRUE(stream.nextFrame() || stream.nextFrame());
    EXPECT_EQ(app.app().context().jobRuntime.status.subscriberCount(), 1u);
    stream.close();
    // Noticed at the next write (the next idle tick here).
    EXPECT_TRUE(eventually([&] { return app.app().context().jobRuntime.status.subscriberCount() == 0; }));
    EXPECT_TRUE(eventually([&] { return http::ServerProbe::openConnections(app.app().server()) == 0; }));
}

// A signed-in listener gets 403, while a new client without a session gets 401.
TEST(ProcessStatusOverHttp, OnlyAdministratorsWatch) {
    TestApp app(shortPeriods());
    HttpClient admin = app.client();
    registerAdministrator(admin);
    // Registration has to be opened by the administrator before the second account can be made.
    ASSERT_EQ(admin.put("/api/admin/settings", nlohmann::json{{"registrationEnabled", true}}).status, 200);
    HttpClient listener = app.client();
    ASSERT_EQ(
        listener.post("/api/auth/register", nlohmann::json{{"username", "bob"}, {"password", "secret1"}})
            .status,
        200);
    auto refused = listener.get("/api/admin/process-status");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json(), nlohmann::json({{"error", "admin access required"}}));
    EXPECT_EQ(app.client().get("/api/admin/process-status").status, 401);
}

}  // namespace
}  // namespace auralcrate::api
