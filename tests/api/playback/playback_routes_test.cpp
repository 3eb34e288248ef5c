// The playback routes through the route table: replies, the refusals in
// their order, and a hub left untouched by refused requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "api/api_fixture.h"
#include "playback/records.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

// Signs Alice in before each test and sends requests straight to the router, without a network.
// The helpers cover the three routes: command() posts, openStream() asks for the stream's head,
// and session() reads the state back to show what a request has really changed.
class PlaybackRoutesTest : public fixtures::ApiTest {
protected:
    PlaybackRoutesTest() : cookie(registerUser("alice")) {}

    http::Response command(const std::string& body, const std::string& contentType = "application/json") {
        return send({"POST", "/api/playback/commands", body, cookie, contentType});
    }
    // GET of the stream with a query (the fixture's send takes paths only).
    http::Response openStream(const std::string& query) {
        http::Request request;
        request.method = "GET";
        request.path = request.rawPath = "/api/playback/stream";
        request.target = request.path + "?" + query;
        request.rawQuery = query;
        request.headers.add("Cookie", "session=" + cookie);
        // Dispatching gives only the reply with its stream source. The source is not opened, so no
        // device is registered by this helper.
        return router.dispatch(request);
    }
    json session() {
        auto reply = get("/api/playback/session", cookie);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(reply.status, 200);
        return body(reply);
    }

    // Not const, because a test that logs out puts the cookie of a new login here.
    std::string cookie;
};

TEST_F(PlaybackRoutesTest, NewSessionAnswersItsExactJson) {
    clock.setSeconds(1'700'000'100);
    auto reply = get("/api/playback/session", cookie);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    const std::string userId = body(reply)["userId"].get<std::string>();
    EXPECT_FALSE(userId.empty());
    // Compared as text, so the order of the keys and the form of the numbers (0.0 against 0) are
    // fixed too. Keys without a value, such as devices, activeDeviceId and currentSong, are absent
    // and not null.
    EXPECT_EQ(reply.body,
              R"({"userId":")" + userId +
                  R"(","revision":0,"updatedAt":1700000100,"state":{"isPlaying":false,"queue":[],)"
                  R"("queueIndex":-1,"shuffle":false,"autoplay":0,"currentTime":0.0,"duration":0.0,)"
                  R"("volume":0.7,"muted":false}})");
}

TEST_F(PlaybackRoutesTest, CommandAnswersTheChangedSession) {
    auto reply = command(R"({"deviceId":"A","deviceName":"Laptop","command":"play"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json s = body(reply);
    EXPECT_EQ(s["revision"], 1);
    EXPECT_EQ(s["activeDeviceId"], "A");
    EXPECT_EQ(s["state"]["isPlaying"], true);
    EXPECT_EQ(s["devices"], json::parse(R"([{"id":"A","name":"Laptop","lastSeen":)" +
                                        std::to_string(clock.nowSeconds()) + "}]"));
    // Reading the session afterwards leaves the revision at 1; only changes count.
    EXPECT_EQ(session()["revision"], 1);
}

TEST_F(PlaybackRoutesTest, SongObjectsComeBackAsSent) {
    const std::string song = R"({"album":"X","artists":[{"id":"a1","name":"<A&B>"}],"id":"s1","n":1.5})";
    auto reply = command(R"({"deviceId":"A","command":"sync","state":{"queue":[)" + song +
                         R"(,null],"queueIndex":0,"volume":0.5}})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find(
                  R"("currentSong":{"album":"X","artists":[{"id":"a1","name":"\u003cA\u0026B\u003e"}])"),
              std::string::npos)
        << reply.body;
    // A null entry keeps its place in the queue. Dropping it would shift every index after it.
    EXPECT_EQ(body(reply)["state"]["queue"][1], nullptr);
}

TEST_F(PlaybackRoutesTest, LargeQueueIsStored) {
    json queue = json::array();
    for (int i = 0; i < 10'000; ++i) queue.push_back({{"id", "s" + std::to_string(i)}, {"title", "Song"}});
    auto reply = command(
        json{{"deviceId", "A"}, {"command", "sync"}, {"state", {{"queue", queue}, {"queueIndex", 9'999}}}}
            .dump());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(session()["state"]["queue"].size(), 10'000u);
    // The last valid index of 10,000 entries is 9,999, so the current song must be "s9999" and no
    // entry may have been cut off.
    EXPECT_EQ(session()["state"]["currentSong"]["id"], "s9999");
}

// One refused command: the test's name, what is sent, and the error text expected with status 400.
struct Refusal {
    const char* name;
    std::string body;
    std::string contentType;
    std::string error;
};

class PlaybackCommandRefusals : public PlaybackRoutesTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PlaybackCommandRefusals, AnswerTheirTextAndLeaveTheHubAlone) {
    const Refusal& r = GetParam();
    auto reply = command(r.body, r.contentType);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(body(reply), error(r.error));
    const json s = session();
    // A refusal with 400 comes before the hub hears of the command: no revision is used up and the
    // sender isn't listed as a device. This differs from the 413 refusals further down, after
    // which the sender is listed.
    EXPECT_EQ(s["revision"], 0);
    EXPECT_FALSE(s.contains("devices"));
    EXPECT_FALSE(s.contains("activeDeviceId"));
}

// The table also fixes which error wins when a body has several. A malformed body comes before a
// missing device, as in "wrongTypeBeforeTheDevice", where deviceId is empty as well. A missing
// device comes before a bad command word, as in "emptyDevice" with "bogus". The "tooDeep" body
// nests 65 levels: the body, state, queue and song, then 61 arrays. The integer in "hugeInteger"
// has 20 digits and exceeds even an unsigned 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PlaybackCommandRefusals,
    ::testing::Values(
        Refusal{"notJson", "{deviceId:", "application/json", "invalid request body"},
        Refusal{"notAnObject", R"(["A","play"])", "application/json", "invalid request body"},
        Refusal{"otherContentType", R"({"deviceId":"A","command":"play"})", "text/plain",
                "invalid request body"},
        Refusal{"wrongTypeBeforeTheDevice", R"({"deviceId":"","command":"play","revision":"1"})",
                "application/json", "invalid request body"},
        Refusal{"hugeInteger", R"({"deviceId":"A","command":"sync","ackCommandId":99999999999999999999})",
                "application/json", "invalid request body"},
        Refusal{"nonObjectQueueEntry", R"({"deviceId":"A","command":"sync","state":{"queue":[3]}})",
                "application/json", "invalid request body"},
        Refusal{"wrongStateType", R"({"deviceId":"A","command":"sync","state":{"volume":"loud"}})",
                "application/json", "invalid request body"},
        Refusal{"trailingText", R"({"deviceId":"A","command":"play"} {})", "application/json",
                "invalid request body"},
        Refusal{"brokenSong", R"({"deviceId":"A","command":"sync","state":{"queue":[{"id":"a",}]}})",
                "application/json", "invalid request body"},
        Refusal{"invalidUtf8InASong",
                "{\"deviceId\":\"A\",\"command\":\"sync\",\"state\":{\"queue\":[{\"t\":\"\xc3\"}]}}",
                "application/json", "invalid request body"},
        Refusal{"tooDeep",
                R"({"deviceId":"A","command":"sync","state":{"queue":[{"x":)" + std::string(61, '[') +
                    std::string(61, ']') + "}]}}",
                "application/json", "invalid request body"},
        Refusal{
            "deviceIdTooLong",
            R"({"deviceId":")" + std::string(playback::kMaxDeviceIdBytes + 1, 'd') + R"(","command":"play"})",
            "application/json", "invalid request body"},
        Refusal{"listenSourceTooLong",
                R"({"deviceId":"A","command":"sync","state":{"listenSource":")" +
                    std::string(playback::kMaxListenSourceBytes + 1, 's') + R"("}})",
                "application/json", "invalid request body"},
        Refusal{"longUnknownWord", R"({"deviceId":"A","command":")" + std::string(100'000, 'p') + R"("})",
                "application/json", "invalid command"},
        Refusal{"jsonSuffixType", R"({"deviceId":"A","command":"Play"})",
                "application/vnd.x+json; charset=utf-8", "invalid command"},
        Refusal{"emptyDevice", R"({"deviceId":"","command":"bogus"})", "application/json",
                "deviceId is required"},
        Refusal{"missingDevice", R"({"command":"play"})", "application/json", "deviceId is required"},
        Refusal{"upperCaseWord", R"({"deviceId":"A","command":"Play"})", "application/json",
                "invalid command"},
        Refusal{"missingWord", R"({"deviceId":"A"})", "application/json", "invalid command"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackRoutesTest, ALateCommandOfTheDeviceThatLostTheRoleIsAnsweredWithWhoPlaysNow) {
    const json queue = json::array({{{"id", "s0"}}, {{"id", "s1"}}, {{"id", "s2"}}});
    ASSERT_EQ(command(json{{"deviceId", "laptop"},
                           {"command", "sync"},
                           {"state", {{"queue", queue}, {"queueIndex", 0}, {"isPlaying", true}}}}
                          .dump())
                  .status,
              200);
    // The revision the laptop knew while it was still playing. The transfer below makes it out of
    // date, and the late command carries it.
    const std::int64_t seenByLaptop = session()["revision"];
    ASSERT_EQ(command(json{{"deviceId", "desktop"},
                           {"command", "transfer"},
                           {"state", {{"queue", queue}, {"queueIndex", 2}, {"isPlaying", true}}}}
                          .dump())
                  .status,
              200);
    const json before = session();
    // The laptop's "next", held by its stalled link, arrives.
    auto reply =
        command(json{{"deviceId", "laptop"}, {"command", "next"}, {"revision", seenByLaptop}}.dump());
    // The late command gets 200 and not an error: the reply tells the laptop that the desktop
    // plays now. Revision and state are unchanged and no command is left pending, so the desktop's
    // queue doesn't skip a song.
    ASSERT_EQ(reply.status, 200);
    const json answered = body(reply);
    EXPECT_EQ(answered["activeDeviceId"], "desktop");
    EXPECT_EQ(answered["revision"], before["revision"]);
    EXPECT_FALSE(answered.contains("pendingCommand"));
    EXPECT_EQ(answered["state"], before["state"]);
}

TEST_F(PlaybackRoutesTest, StreamAnswersTheEventStreamHead) {
    auto reply = openStream("deviceId=A&deviceName=Phone");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/event-stream");
    EXPECT_EQ(reply.header("Cache-Control"), "no-cache");
    EXPECT_EQ(reply.header("Connection"), "keep-alive");
    EXPECT_EQ(reply.header("X-Accel-Buffering"), "no");
    EXPECT_TRUE(static_cast<bool>(reply.stream));
    // Nothing happens until the source is opened, which the HTTP layer does
    // only for a stream it has room for.
    EXPECT_FALSE(session().contains("devices"));
}

// The bytes a song object takes as the replies write it ("<" as "\u003c").
std::size_t writtenSize(const json& song) {
    const std::string text = song.dump();
    return text.size() + 5 * static_cast<std::size_t>(std::count(text.begin(), text.end(), '<'));
}

// A queue whose song objects take exactly `bytes` as written: entries of about
// 400 bytes, as the song lists send them, and a last one padded to the size.
json queueOfWrittenSize(std::size_t bytes) {
    const json typical = {{"id", "s"}, {"title", std::string(50, '<') + std::string(100, 'x')}};
    const std::size_t typicalSize = writtenSize(typical);
    const std::size_t bareSize = writtenSize(json{{"id", "s"}, {"title", ""}});
    json queue = json::array();
    std::size_t written = 0;
    // A typical entry takes 421 bytes (21 bare, 100 "x", 50 "<" of 6 bytes each) and a bare one
    // 21. For 1000 bytes the loop adds two entries, 842 bytes, and stops as a third would leave no
    // room for the last. That one gets 1000 - 842 - 21 = 137 "x", which makes exactly 1000. The
    // size must be at least 21, or the subtraction wraps around.
    for (; written + typicalSize + bareSize <= bytes; written += typicalSize) queue.push_back(typical);
    queue.push_back({{"id", "s"}, {"title", std::string(bytes - written - bareSize, 'x')}});
    return queue;
}

TEST_F(PlaybackRoutesTest, StatesAreMeasuredAsWrittenAgainstTheBudget) {
    const std::size_t budget = playback::kMaxStateSongBytes;
    struct Case {
        const char* name;
        json state;
        int status;
    } cases[] = {
        {"queue at the budget", {{"queue", queueOfWrittenSize(budget)}}, 200},
        {"queue one byte over it", {{"queue", queueOfWrittenSize(budget + 1)}}, 413},
        {"current song over it", {{"currentSong", {{"id", std::string(budget, 'c')}}}}, 413},
        {"queue and current song over it together",
         {{"queue", queueOfWrittenSize(budget - 100)}, {"currentSong", {{"id", std::string(100, 'c')}}}},
         413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From the active device, and from another one (a pending command's state).
        for (const char* device : {"A", "B"}) {
            // The body as sent is smaller than the size measured, since each "<" travels as one
            // byte. A check of the raw length would therefore let the second case through.
            auto reply = command(json{{"deviceId", device}, {"command", "sync"}, {"state", c.state}}.dump());
            EXPECT_EQ(reply.status, c.status) << device;
            if (c.status == 413) {
                EXPECT_EQ(body(reply), error("playback state too large")) << device;
            }
        }
    }
}

TEST_F(PlaybackRoutesTest, ARefusedLargeStateLeavesTheSessionAsItWas) {
    ASSERT_EQ(
        command(
            json{{"deviceId", "A"}, {"command", "sync"}, {"state", {{"queue", {{{"id", "kept"}}}}}}}.dump())
            .status,
        200);
    const json before = session();
    const json tooLarge = {{"queue", queueOfWrittenSize(playback::kMaxStateSongBytes + 1000)}};
    // The size check applies to any command that brings a state, not just to "sync", and to both
    // devices alike.
    for (const char* word : {"sync", "transfer", "pause"}) {
        for (const char* device : {"A", "B"}) {
            auto reply = command(json{{"deviceId", device}, {"command", word}, {"state", tooLarge}}.dump());
            EXPECT_EQ(reply.status, 413) << word << " from " << device;
        }
    }
    // Nothing of the state is kept; the devices were heard.
    json after = session();
    ASSERT_EQ(after["devices"].size(), 2u);
    // Device B is new in the list, so devices are left out of the comparison. All the rest, the
    // revision included, must be equal.
    after.erase("devices");
    json kept = before;
    kept.erase("devices");
    EXPECT_EQ(after, kept);
}

TEST_F(PlaybackRoutesTest, SongObjectsComeBackAsTheirCompactText) {
    // The text holds an "é" twice, once as a JSON escape and once as UTF-8 bytes. Each has to come
    // back in the form it was sent, which a parse and a new dump would not do.
    const std::string sent =
        "{ \"id\" : \"s1\",\n  \"n\" : [1.50, 1E3, -0.0],  \"t\":\"caf\\u00e9 \u00e9 \\\" <b>\" }";
    auto reply =
        command(R"({"deviceId":"A","command":"sync","state":{"queue":[)" + sent + R"(],"queueIndex":0}})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Blanks between tokens are gone, but 1.50, 1E3 and -0.0 keep their spelling, so a client's
    // numbers are not rounded or rewritten. Only the angle brackets change.
    const std::string kept =
        "{\"id\":\"s1\",\"n\":[1.50,1E3,-0.0],\"t\":\"caf\\u00e9 \u00e9 \\\" \\u003cb\\u003e\"}";
    EXPECT_NE(reply.body.find(R"("currentSong":)" + kept + ","), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(R"("queue":[)" + kept + "]"), std::string::npos) << reply.body;
    // The stored text is written the same way by both routes, byte for byte.
    EXPECT_EQ(get("/api/playback/session", cookie).body, reply.body);
}

TEST_F(PlaybackRoutesTest, ACommandThatWouldOverfillTheSessionIsRefused) {
    // This state is accepted when it stands alone, as device A shows. Two of them in one session,
    // one stored and one pending, come to 10 MiB and are refused, so the limit on the session is
    // separate from the one on a single state.
    const json fiveMiB = {{"queue", queueOfWrittenSize(5 * 1024 * 1024)}};
    ASSERT_EQ(command(json{{"deviceId", "A"}, {"command", "sync"}, {"state", fiveMiB}}.dump()).status, 200);
    const json before = session();
    // Another device's command would be kept beside the stored state.
    auto reply = command(json{{"deviceId", "B"}, {"command", "pause"}, {"state", fiveMiB}}.dump());
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(body(reply), error("playback state too large"));
    EXPECT_EQ(session()["state"], before["state"]);
    EXPECT_FALSE(session().contains("pendingCommand"));
    // Without a state of its own it fits.
    EXPECT_EQ(command(R"({"deviceId":"B","command":"pause"})").status, 200);
}

TEST_F(PlaybackRoutesTest, AStateThePlaybackStorageHasNoRoomForIsRefusedWith413AndNothingIsLost) {
    ASSERT_EQ(command(R"({"deviceId":"A","command":"sync","state":{"queue":[{"id":"kept"}]}})").status, 200);
    const json before = session();
    // Other users, all listening (a stream open), fill the storage up to a
    // few bytes with one shared text: none of them gives way.
    const auto stateOf = [](std::size_t bytes) {
        playback::PlaybackCommandRequest request;
        request.deviceId = "A";
        request.command = "sync";
        playback::SongQueue::Builder queue;
        // The text around the filler takes 17 bytes, so the song has exactly the size asked for.
        // For 100 bytes that is 83 times "f". The size must not be below 17.
        queue.addCompact(R"({"id":"f","t":")" + std::string(bytes - 17, 'f') + "\"}");
        request.state.emplace();
        request.state->queue = queue.build();
        return request;
    };
    // Built once and copied into each command, which keeps the test light, while the storage still
    // counts the text for every user. Otherwise the loop below would never meet a refusal.
    const auto full = stateOf(playback::kMaxStateSongBytes);
    std::vector<playback::PlaybackSubscription> listening;
    for (int user = 0;; ++user) {
        // The subscriptions stay in the vector until the test ends, so these users go on
        // listening. Each one is made before the user's command, so no filler is ever stored for
        // somebody without a stream.
        listening.push_back(playbackHub.subscribe("filler" + std::to_string(user)));
        if (playbackHub.applyCommand("filler" + std::to_string(user), full).refusal !=
            playback::CommandRefusal::None)
            break;
    }
    // What remains is too small for another full state. One more user takes all but 50 bytes of
    // it, and the check for more than 100 keeps room - 50 above the 17 bytes a song needs.
    const std::size_t room = playback::kMaxStoredStateBytes - playbackHub.storedTextBytes();
    ASSERT_GT(room, 100u);
    listening.push_back(playbackHub.subscribe("the rest"));
    ASSERT_EQ(playbackHub.applyCommand("the rest", stateOf(room - 50)).refusal,
              playback::CommandRefusal::None);

    // With the id and the quotes around it, this song is larger than kAlwaysStoredStateBytes, so
    // it has to find room in the full storage and can't.
    const std::string large(playback::kAlwaysStoredStateBytes, 'g');
    auto reply = command(json{{"deviceId", "A"},
                              {"command", "sync"},
                              {"state", {{"queue", json::array({{{"id", "grown"}, {"t", large}}})}}}}
                             .dump());
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(body(reply), error("playback state not stored: the server's playback storage is full"));
    // The whole session is compared, devices included, so the earlier queue with "kept" is still
    // there.
    EXPECT_EQ(session(), before);
    // The first filler still holds its full state: room was not made by taking it from a listening
    // user.
    EXPECT_EQ(heldSongBytes(playbackHub.getSession("filler0")->session()), playback::kMaxStateSongBytes);
    // A change that needs no more room still passes, and so does a household's queue.
    auto seek = command(R"({"deviceId":"A","command":"seek","position":12})");
    EXPECT_EQ(seek.status, 200);
    EXPECT_EQ(body(seek)["state"]["currentTime"], 12.0);
    json songs = json::array();
    // These 20 songs take 530 bytes as compact text (10 of 26 and 10 of 27), more than the 50 or
    // so left, and are stored all the same because the state is small.
    for (int i = 0; i < 20; ++i) songs.push_back({{"id", "s" + std::to_string(i)}, {"title", "Song"}});
    auto household =
        command(json{{"deviceId", "A"}, {"command", "sync"}, {"state", {{"queue", songs}}}}.dump());
    EXPECT_EQ(household.status, 200);
    EXPECT_EQ(body(household)["state"]["queue"].size(), 20u);
}

TEST_F(PlaybackRoutesTest, AUsersStoredStateGoesWithTheirLastSessionOrTheirAccount) {
    const std::string bigQueue =
        json{{"deviceId", "A"},
             {"command", "sync"},
             {"state", {{"queue", json::array({{{"id", "x"}, {"t", std::string(1 << 20, 'q')}}})}}}}
            .dump();
    const auto login = [&](const std::string& name) {
        // value_or keeps a login that sets no cookie from reading an empty optional.
        return sessionSet(post("/api/auth/login", credentials(name, "secret1"))).value_or("");
    };
    ASSERT_EQ(command(bigQueue).status, 200);
    const std::string second = login("alice");
    const std::size_t held = playbackHub.storedTextBytes();
    // The queue's text alone is 1 MiB (1 << 20), so this makes sure there is something to lose
    // before the logouts are tried.
    ASSERT_GT(held, 1u << 20);
    // One of two sessions ends: the state stays for the other.
    ASSERT_EQ(post("/api/auth/logout", "", cookie).status, 200);
    EXPECT_EQ(playbackHub.storedTextBytes(), held);
    ASSERT_EQ(post("/api/auth/logout", "", second).status, 200);
    // The last logout clears the text at once, without waiting for a sweep.
    EXPECT_EQ(playbackHub.storedTextBytes(), 0u);

    // A deleted account's state goes at the next sweep; a signed-in user's stays.
    cookie = login("alice");
    ASSERT_EQ(command(bigQueue).status, 200);
    openRegistration();
    const std::string bob = registerUser("bob");
    ASSERT_EQ(send({"POST", "/api/playback/commands", bigQueue, bob}).status, 200);
    // Both accounts exist at this first sweep, so it must remove nothing. Without this step, a
    // sweep that cleared everybody would be noticed only in the second half.
    services.forgetPlaybackOfUsersGone();
    EXPECT_EQ(playbackHub.usersWithSessions().size(), 2u);
    ASSERT_TRUE(db->exec("DELETE FROM users WHERE username = 'bob'").ok());
    services.forgetPlaybackOfUsersGone();
    const auto users = playbackHub.usersWithSessions();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(playbackHub.getSession(users[0])->session().state.queue.size(), 1u);
}

TEST_F(PlaybackRoutesTest, DeviceNamesAreCutAndDeviceIdsBounded) {
    const std::string longName(5'000, 'n');
    auto reply = command(R"({"deviceId":"A","deviceName":")" + longName + R"(","command":"play"})");
    ASSERT_EQ(reply.status, 200);
    // A name that is too long is shortened and the command goes on, since a name is only for
    // display.
    EXPECT_EQ(body(reply)["devices"][0]["name"], std::string(playback::kMaxDeviceNameBytes, 'n'));
    // An id that is too long is refused, because two cut ids could become the same device. The
    // limit itself is still accepted, as the last line shows.
    auto stream = openStream("deviceId=" + std::string(playback::kMaxDeviceIdBytes + 1, 'd'));
    EXPECT_EQ(stream.status, 400);
    EXPECT_EQ(body(stream), error("deviceId too long"));
    EXPECT_EQ(openStream("deviceId=" + std::string(playback::kMaxDeviceIdBytes, 'd')).status, 200);
}

TEST_F(PlaybackRoutesTest, StreamWithoutADeviceRegistersNone) {
    EXPECT_EQ(openStream("deviceName=Phone").status, 200);
    // An empty deviceId is treated like a missing one and the stream is granted. Commands differ:
    // they refuse both with "deviceId is required".
    EXPECT_EQ(openStream("deviceId=&deviceName=Phone").status, 200);
    EXPECT_FALSE(session().contains("devices"));
}

TEST_F(PlaybackRoutesTest, RoutesNeedASignedInUser) {
    EXPECT_EQ(get("/api/playback/session").status, 401);
    EXPECT_EQ(post("/api/playback/commands", R"({"deviceId":"A","command":"play"})").status, 401);
    EXPECT_EQ(get("/api/playback/stream").status, 401);
}

TEST_F(PlaybackRoutesTest, UsersDoNotShareASession) {
    openRegistration();
    openRegistration();
    const std::string bob = registerUser("bob");
    ASSERT_EQ(command(R"({"deviceId":"A","command":"play"})").status, 200);
    auto reply = get("/api/playback/session", bob);
    // Alice's play raised her own revision to 1. Bob used no device and sent nothing, so he still
    // sees a fresh session at 0.
    EXPECT_EQ(body(reply)["revision"], 0);
}

}  // namespace
}  // namespace auralcrate::api
