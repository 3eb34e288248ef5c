// The playback routes and two event streams over real HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/stream_share.h"
#include "config/settings.h"
#include "testsupport/http_client.h"
#include "testsupport/manual_clock.h"
#include "testsupport/test_app.h"

namespace auralcrate::api {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::HttpClient;
using testsupport::TestApp;

// Pings every 100 ms let a test see one on an idle stream without a long wait.
testsupport::TestAppOptions shortPing() {
    testsupport::TestAppOptions options;
    options.adjust = [](app::AppOptions& app) { app.playbackStreamPeriods.ping = 100ms; };
    return options;
}

// One playback stream on a connection of its own, read event by event
// (an event ends with a blank line, whatever the chunks were).
class PlaybackEvents {
public:
    // The request is written by hand because an event stream has no end to wait for: only the head
    // is read here, and events are taken later from the same connection. A failed connect or send
    // leaves head_ empty, so callers check opened() before anything else.
    PlaybackEvents(const TestApp& app, const std::string& session, const std::string& query)
        : client_(app.client()) {
        ok_ = client_.connect() &&
              client_.sendRaw("GET /api/playback/stream" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "X-Forwarded-For: " + client_.forwardedFor() +
                              "\r\nCookie: session=" + session + "\r\n\r\n");
        if (ok_) head_ = client_.readHead();
    }
    bool opened() const { return ok_ && head_.has_value(); }
    // Dereferences the optional, so it may be called only once opened() has returned true.
    const testsupport::HttpResponse& head() const { return *head_; }
    // Gives the raw event with its closing blank line, or nothing once no further event can be
    // read.
    std::optional<std::string> next() { return client_.readEvent(); }
    // The next frame, skipping pings.
    std::optional<json> nextFrame() {
        // Any event that is neither a ping nor data ends the search with nullopt. The opening ":
        // connected" comment is such an event, so it has to be taken with next() before the first
        // call.
        for (auto event = next(); event; event = next()) {
            if (*event == ": ping\n\n") continue;
            if (!event->starts_with("data: ")) return std::nullopt;
            // Six is the length of "data: ". Parsing runs with exceptions off, so broken JSON
            // comes back as nullopt and fails the caller's assertion instead of throwing.
            json frame = json::parse(event->substr(6), nullptr, false);
            if (frame.is_discarded()) return std::nullopt;
            return frame;
        }
        return std::nullopt;
    }

private:
    HttpClient client_;
    bool ok_ = false;
    std::optional<testsupport::HttpResponse> head_;
};

// A frame without a "devices" key counts as an empty list, since the key is left out when there
// are no devices.
bool lists(const json& frame, const std::string& device) {
    for (const auto& d : frame.value("devices", json::array()))
        if (d["id"] == device) return true;
    return false;
}

TEST(PlaybackOverHttp, TwoDevicesStayInStep) {
    TestApp app(shortPing());
    HttpClient alice = app.client();
    ASSERT_EQ(alice.post("/api/auth/register", json{{"username", "alice"}, {"password", "secret1"}}).status,
              200);
    const std::string session = alice.cookie("session");
    // The hub is keyed by user id, which the subscriber count at the end needs.
    const std::string userId = alice.get("/api/playback/session").json()["userId"].get<std::string>();

    PlaybackEvents laptop(app, session, "?deviceId=A&deviceName=Laptop");
    ASSERT_TRUE(laptop.opened());
    EXPECT_EQ(laptop.head().status, 200);
    EXPECT_EQ(laptop.head().header("Content-Type"), "text/event-stream");
    EXPECT_EQ(laptop.head().header("Cache-Control"), "no-cache");
    EXPECT_EQ(laptop.head().header("Connection"), "keep-alive");
    EXPECT_EQ(laptop.head().header("X-Accel-Buffering"), "no");
    EXPECT_EQ(laptop.next(), ": connected\n\n");
    auto first = laptop.nextFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["revision"], 0);
    EXPECT_TRUE(lists(*first, "A"));

    PlaybackEvents phone(app, session, "?deviceId=B&deviceName=Phone");
    ASSERT_TRUE(phone.opened());
    EXPECT_EQ(phone.next(), ": connected\n\n");
    ASSERT_TRUE(phone.nextFrame());
    // The phone's arrival reaches the laptop at the same revision.
    auto arrival = laptop.nextFrame();
    ASSERT_TRUE(arrival);
    EXPECT_EQ((*arrival)["revision"], 0);
    EXPECT_TRUE(lists(*arrival, "B"));

    // The play goes over the ordinary connection, yet both streams must report it. It is the first
    // change of state, so the revision goes from 0 to 1, while the arrivals before it left the
    // revision alone.
    auto played = alice.post("/api/playback/commands", json{{"deviceId", "A"}, {"command", "play"}});
    ASSERT_EQ(played.status, 200);
    EXPECT_EQ(played.json()["revision"], 1);
    for (PlaybackEvents* stream : {&laptop, &phone}) {
        auto frame = stream->nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)["revision"], 1);
        EXPECT_EQ((*frame)["activeDeviceId"], "A");
        EXPECT_EQ((*frame)["state"]["isPlaying"], true);
    }
    // Idle streams ping.
    EXPECT_EQ(phone.next(), ": ping\n\n");

    // HEAD answers the stream's head but opens no stream.
    auto head = alice.head("/api/playback/stream?deviceId=C");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Type"), "text/event-stream");
    // Still two, the laptop and the phone: the HEAD for device C has added no subscriber.
    EXPECT_EQ(app.app().context().playbackHub.subscriberCount(userId), 2u);
}

// Signs a new user in; the first one opens registration for the others.
std::string signIn(TestApp& app, const std::string& username) {
    HttpClient client = app.client();
    auto reply = client.post("/api/auth/register", json{{"username", username}, {"password", "secret1"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    // Stores default settings with registration switched on. Repeating this for each user does no
    // harm, as the values are the same.
    config::Settings settings;
    settings.registrationEnabled = true;
    EXPECT_TRUE(app.app().context().settings.set(settings).ok());
    return client.cookie("session");
}

// Opened, with its comment and first frame read.
bool openedAndRead(PlaybackEvents& stream) {
    // The checks run in the order in which the server writes: head, comment, first frame. Each &&
    // stops at the first failure, so head() is not touched on a stream that never opened.
    return stream.opened() && stream.head().status == 200 && stream.next() == ": connected\n\n" &&
           stream.nextFrame().has_value();
}

TEST(PlaybackOverHttp, PastItsShareAUsersOldestStreamEndsWhileOtherUsersOpenTheirs) {
    TestApp app;
    const std::string alice = signIn(app, "alice");
    const std::string bob = signIn(app, "bob");
    // Held by pointer so that a growing vector moves no open connection.
    std::vector<std::unique_ptr<PlaybackEvents>> alices;
    for (std::size_t i = 0; i < api::StreamShare::kStreamsPerUser; ++i) {
        alices.push_back(std::make_unique<PlaybackEvents>(app, alice, "?deviceId=tab-" + std::to_string(i)));
        // Each stream is read up to its first frame before the next one opens. That fixes their
        // order of arrival, so front() is surely the oldest when the limit is passed.
        ASSERT_TRUE(openedAndRead(*alices.back())) << i;
    }
    PlaybackEvents bobs(app, bob, "");
    EXPECT_TRUE(openedAndRead(bobs));

    // One stream more than kStreamsPerUser. It is accepted, and the room comes from Alice's own
    // oldest stream, not from Bob's.
    PlaybackEvents newest(app, alice, "?deviceId=newest");
    EXPECT_TRUE(openedAndRead(newest));
    // The oldest ends (a frame may be on its way first: the newest tab's arrival).
    std::optional<std::string> event;
    do event = alices.front()->next();
    while (event && event->starts_with("data: "));
    // The message dereferences event only when the check fails, which is just when it holds a
    // value.
    EXPECT_FALSE(event.has_value()) << *event;
    // The others stay and hear of the newest tab.
    auto arrival = alices.back()->nextFrame();
    ASSERT_TRUE(arrival);
    EXPECT_TRUE(lists(*arrival, "newest"));
}

TEST(PlaybackOverHttp, AStreamTheServerHasNoRoomForRegistersAndPublishesNothing) {
    testsupport::TestAppOptions options;
    // Room for two streams in the whole server, which Alice and Bob take up with one each. The
    // third is refused although Bob is far below his own share.
    options.adjust = [](app::AppOptions& app) { app.maxEventStreams = 2; };
    TestApp app(options);
    const std::string alice = signIn(app, "alice");
    const std::string bob = signIn(app, "bob");
    PlaybackEvents alices(app, alice, "");
    ASSERT_TRUE(openedAndRead(alices));
    PlaybackEvents bobs(app, bob, "?deviceId=bobs-tab");
    ASSERT_TRUE(openedAndRead(bobs));

    PlaybackEvents refused(app, bob, "?deviceId=refused");
    ASSERT_TRUE(refused.opened());
    EXPECT_EQ(refused.head().status, 503);

    HttpClient client = app.client();
    client.setCookie("session", bob);
    const json session = client.get("/api/playback/session").json();
    // The refused device must not be listed, so registration may happen only after the server has
    // found room for the stream.
    ASSERT_EQ(session["devices"].size(), 1u) << session.dump();
    EXPECT_EQ(session["devices"][0]["id"], "bobs-tab");
    // Bob's open stream saw no frame for the refused one: its next is the play.
    ASSERT_EQ(
        client.post("/api/playback/commands", json{{"deviceId", "bobs-tab"}, {"command", "play"}}).status,
        200);
    auto next = bobs.nextFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["revision"], 1);
    EXPECT_FALSE(lists(*next, "refused"));
}

TEST(PlaybackOverHttp, WhenThePlayingDeviceLeavesTheOthersAreToldWithoutAnyRequest) {
    // Declared before the app, which keeps a pointer to it, so that it is destroyed after the app.
    testsupport::ManualClock clock;
    testsupport::TestAppOptions options;
    options.clock = &clock;
    TestApp app(options);
    const std::string alice = signIn(app, "alice");
    HttpClient client = app.client();
    client.setCookie("session", alice);
    const std::string userId = client.get("/api/playback/session").json()["userId"].get<std::string>();
    // Held by pointer so that the test can close this connection in the middle by destroying it.
    auto laptop = std::make_unique<PlaybackEvents>(app, alice, "?deviceId=A&deviceName=Laptop");
    ASSERT_TRUE(openedAndRead(*laptop));
    PlaybackEvents phone(app, alice, "?deviceId=B&deviceName=Phone");
    ASSERT_TRUE(openedAndRead(phone));
    ASSERT_EQ(client.post("/api/playback/commands", json{{"deviceId", "A"}, {"command", "play"}}).status,
              200);
    // The frame of the play has to be read here, or it would be mistaken below for the news of the
    // laptop's departure.
    auto playing = phone.nextFrame();
    ASSERT_TRUE(playing);
    ASSERT_EQ((*playing)["activeDeviceId"], "A");

    laptop.reset();  // the laptop's browser is closed
    auto& hub = app.app().context().playbackHub;
    // The server notices the closed connection in its own time, so this polls for up to 5 seconds
    // (500 times 10 ms). The manual clock moves only afterwards, so that its 6 seconds pass with
    // the laptop already gone.
    for (int i = 0; i < 500 && hub.subscriberCount(userId) != 1; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(hub.subscriberCount(userId), 1u);
    clock.advanceSeconds(6);
    // Nobody asks: the phone hears of it by itself.
    auto told = phone.nextFrame();
    ASSERT_TRUE(told);
    // The play was revision 1 and the departure is 2: losing the active device counts as a change,
    // stops playback and removes activeDeviceId.
    EXPECT_EQ((*told)["revision"], 2);
    EXPECT_FALSE(told->contains("activeDeviceId")) << told->dump();
    EXPECT_EQ((*told)["state"]["isPlaying"], false);
    // A song clicked on the phone now plays there.
    auto played = client.post("/api/playback/commands", json{{"deviceId", "B"}, {"command", "play"}});
    ASSERT_EQ(played.status, 200);
    EXPECT_EQ(played.json()["activeDeviceId"], "B");
    EXPECT_EQ(played.json()["state"]["isPlaying"], true);
}

}  // namespace
}  // namespace auralcrate::api
