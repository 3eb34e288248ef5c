// Open playback streams over real HTTP hold no thread of their own: many more
// streams than the server has worker threads are all served, and the
// process's thread count does not grow with them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/admin_http_fixture.h"
#include "api/stream_share.h"

namespace auralcrate::api {
namespace {

using namespace fixtures;
using nlohmann::json;

constexpr const char* kPlayback = "/api/playback/stream";
// Four users' full shares: far more streams than the 16 threads of the server's worker pool.
constexpr std::size_t kUsers = 4;
constexpr std::size_t kStreams = kUsers * StreamShare::kStreamsPerUser;

// The "Threads:" line of /proc/self/status.
std::size_t threadsOfTheProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
    }
    ADD_FAILURE() << "no Threads: line";
    return 0;
}

std::string registerUser(TestApp& app, const std::string& username, bool administrator) {
    HttpClient client = app.client();
    auto reply = client.post("/api/auth/register", json{{"username", username}, {"password", "secret1"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (administrator) {
        EXPECT_EQ(client.put("/api/admin/settings", json{{"registrationEnabled", true}}).status, 200);
    }
    return client.cookie("session");
}

TEST(PlaybackStreamThreads, ManyOpenStreamsAreServedWithoutAThreadEach) {
    testsupport::TestAppOptions options;
    options.adjust = [](app::AppOptions& app) { app.playbackStreamPeriods.ping = 1h; };
    TestApp app(options);
    std::vector<std::string> sessions;
    for (std::size_t i = 0; i < kUsers; ++i)
        sessions.push_back(registerUser(app, "user" + std::to_string(i), i == 0));

    const std::size_t before = threadsOfTheProcess();
    std::vector<std::unique_ptr<StatusStream>> streams;
    for (std::size_t i = 0; i < kStreams; ++i) {
        streams.push_back(std::make_unique<StatusStream>(app, sessions[i % kUsers], kPlayback));
        StatusStream& stream = *streams.back();
        ASSERT_TRUE(stream.opened()) << "stream " << i;
        ASSERT_EQ(stream.head().status, 200) << "stream " << i;
        ASSERT_EQ(stream.next(), ": connected\n\n") << "stream " << i;
        auto first = stream.nextFrame();
        ASSERT_TRUE(first) << "stream " << i;
    }
    EXPECT_EQ(app.app().context().playbackStreamShare.places().openCount(), kStreams);
    // A thread per stream would add one for each of them.
    EXPECT_LT(threadsOfTheProcess(), before + kStreams / 4);

    // Every stream hears its user's next change.
    for (std::size_t user = 0; user < kUsers; ++user) {
        HttpClient client = app.client();
        client.setCookie("session", sessions[user]);
        ASSERT_EQ(client.post("/api/playback/commands", json{{"deviceId", "d"}, {"command", "play"}}).status,
                  200);
    }
    for (std::size_t i = 0; i < kStreams; ++i) {
        auto frame = streams[i]->nextFrame();
        ASSERT_TRUE(frame) << "stream " << i;
        EXPECT_EQ((*frame)["revision"], 1) << "stream " << i;
    }
    EXPECT_LT(threadsOfTheProcess(), before + kStreams / 4);
}

}  // namespace
}  // namespace auralcrate::api
