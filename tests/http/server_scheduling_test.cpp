// How the server shares its threads and places: a body that arrives slowly
// holds no handler thread, a stream is stepped while every handler thread is
// busy, one key's pile of requests leaves threads for the others, trickles
// below the floor rate end, and a crowd of unfinished heads gives way.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "gate.h"
#include "http/rate_limiter.h"
#include "http/request_logger.h"
#include "scripted_source.h"
#include "server_fixture.h"
#include "support/clock.h"

namespace auralcrate::http {
namespace {

class Scheduling : public ServerFixture {
protected:
    void SetUp() override {
        router.post("/echo", BodyLimit{1 << 20},
                    [](Request& request) { return Response::text(200, std::string(request.body)); });
        router.get("/plain", [](Request&) { return Response::text(200, "plain"); });
        router.get("/blocked", [this](Request&) {
            gate_.wait();
            return Response::text(200, "released");
        });
        router.get(
            "/stream",
            [](Request&) {
                return Response::eventStream(
                    std::make_shared<ScriptedSource>([](auto) { return sendThen({"data: first\n\n"}); }));
            },
            Waits::Never);
    }

    void TearDown() override {
        gate_.open();
        ServerFixture::TearDown();
    }

    // Gives the server a moment to read what the clients sent, so that their
    // heads are seen unfinished in the order they were sent.
    static void letTheServerRead() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

    static std::string postHead(std::size_t length) {
        return "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }

    Gate gate_;
};

TEST_F(Scheduling, BodiesThatArriveSlowlyHoldNoHandlerThread) {
    ServerOptions options;
    options.handlerThreads = 1;
    start(options);
    // More held bodies than handler threads: with a thread waiting for each,
    // the request below would find none.
    std::vector<testsupport::HttpClient> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(client());
        ASSERT_TRUE(held.back().sendRaw(postHead(100) + "x"));
    }
    auto other = client();
    auto answer = other.get("/plain");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "plain");
    // A held body still arrives whole in the end.
    ASSERT_TRUE(held[0].sendRaw(std::string(99, 'y')));
    auto echoed = held[0].readResponse();
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(echoed->body, "x" + std::string(99, 'y'));
}

TEST_F(Scheduling, AStreamIsSteppedWhileEveryHandlerThreadIsBusy) {
    ServerOptions options;
    options.handlerThreads = 1;
    start(options);
    auto blocker = client();
    ASSERT_TRUE(blocker.sendRaw("GET /blocked HTTP/1.1\r\nHost: x\r\n\r\n"));
    gate_.awaitWaiter();  // the one handler thread is taken
    auto watcher = client();
    ASSERT_TRUE(watcher.sendRaw("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto head = watcher.readHead();
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(watcher.readChunk(), "data: first\n\n");
    gate_.open();
    auto released = blocker.readResponse();
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->body, "released");
}

TEST_F(Scheduling, OneKeysPileLeavesThreadsForTheOthers) {
    ServerOptions options;
    options.handlerThreads = 2;
    options.handlerShare = 1;
    options.party = [](const Request& request) { return RequestParty{request.header("X-User"), true}; };
    start(options);
    std::vector<testsupport::HttpClient> pile;
    for (int i = 0; i < 3; ++i) {
        pile.push_back(client());
        ASSERT_TRUE(pile.back().sendRaw("GET /blocked HTTP/1.1\r\nHost: x\r\nX-User: alice\r\n\r\n"));
    }
    gate_.awaitWaiter();
    // Alice holds one thread however many requests she has; Bob gets the other.
    auto bob = client();
    auto answer = bob.get("/plain", {{"X-User", "bob"}});
    EXPECT_EQ(answer.status, 200);
    gate_.open();
    for (auto& request : pile) {
        auto released = request.readResponse();
        ASSERT_TRUE(released.has_value());
        EXPECT_EQ(released->body, "released");
    }
}

TEST_F(Scheduling, TricklesBelowTheFloorRateEnd) {
    ServerOptions options;
    options.floor.grace = std::chrono::milliseconds(200);
    options.floor.bytesPerSecond = 1000;
    start(options);
    // A body: answered 408 once it has fallen behind.
    auto body = client();
    ASSERT_TRUE(body.sendRaw(postHead(100'000) + "x"));
    auto refused = body.readResponse();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 408);
    EXPECT_TRUE(body.waitForClose());
    // A head: the same.
    auto head = client();
    ASSERT_TRUE(head.sendRaw("GET /plain HTTP/1.1\r\nHo"));
    auto timedOut = head.readResponse();
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_EQ(timedOut->status, 408);
}

TEST_F(Scheduling, APeerHasOnlyItsShareOfUnfinishedHeads) {
    ServerOptions options;
    options.unfinishedHeadsPerPeer = 2;
    options.trustedProxies = {};  // the test's own address is an ordinary peer
    start(options);
    std::vector<testsupport::HttpClient> crowd;
    for (int i = 0; i < 2; ++i) {
        crowd.push_back(client());
        ASSERT_TRUE(crowd.back().sendRaw("GET /plain HTTP/1.1\r\nHo"));
        letTheServerRead();
    }
    // Only once a head is seen unfinished does it count: a complete one never does.
    auto whole = client();
    EXPECT_EQ(whole.get("/plain").status, 200);
    auto third = client();
    ASSERT_TRUE(third.sendRaw("GET /plain HTTP/1.1\r\nHo"));
    EXPECT_TRUE(third.waitForClose());
    // The first ones go on once they finish.
    ASSERT_TRUE(crowd[0].sendRaw("st: x\r\n\r\n"));
    auto finished = crowd[0].readResponse();
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->body, "plain");
}

TEST_F(Scheduling, AtTheCapTheOldestUnfinishedHeadGivesWay) {
    ServerOptions options;
    options.maxConnections = 3;
    start(options);
    std::vector<testsupport::HttpClient> crowd;
    for (int i = 0; i < 3; ++i) {
        crowd.push_back(client());
        ASSERT_TRUE(crowd.back().sendRaw("GET /plain HTTP/1.1\r\nHo"));
        letTheServerRead();
    }
    // Every place is an unfinished head: without them giving way the
    // newcomer would be closed at once.
    auto newcomer = client();
    auto answer = newcomer.get("/plain");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(crowd[0].waitForClose());
}

TEST_F(Scheduling, AtTheCapAWriteTheClientTakesNothingOfGivesWayAfterItsGrace) {
    router.get("/big", [](Request&) { return Response::text(200, std::string(8 << 20, 'x')); });
    ServerOptions options;
    options.maxConnections = 2;
    options.stalledWriteGrace = std::chrono::milliseconds(200);
    start(options);
    // Clients that ask for a large answer and read none of it: their writes
    // wait on full socket buffers for good.
    std::vector<testsupport::HttpClient> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(client());
        stalled.back().keepReceiveBufferSmall();
        ASSERT_TRUE(stalled.back().sendRaw("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // Until a write has waited out its grace a newcomer is closed at once;
    // how soon that is depends on how fast the answers are made and sent, so
    // newcomers ask again until one is answered.
    testsupport::HttpResponse answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answer.status != 200 && std::chrono::steady_clock::now() < deadline) {
        auto newcomer = client();
        answer = newcomer.get("/plain");
    }
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "plain");
}

// The chain runs twice for a request with a body; the request log and the
// rate limiter must still see it once, however it ends.
class SchedulingLog : public ServerFixture {
protected:
    void SetUp() override {
        router.use("", logger_.middleware());
        router.use("", limiter_.middleware());
        router.post("/echo", BodyLimit{1000},
                    [](Request& request) { return Response::text(200, std::string(request.body)); });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    RequestLogger logger_{[this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }};
    RateLimiter limiter_{SystemClock::instance(), 1000};
};

TEST_F(SchedulingLog, ARequestWithABodyIsLoggedAndCountedOnceHoweverItEnds) {
    ServerOptions options;
    options.floor.grace = std::chrono::milliseconds(200);
    options.floor.bytesPerSecond = 1000;
    start(options);
    struct Case {
        std::string sent;
        int status;
    };
    const std::vector<Case> cases{
        {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", 200},
        {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n", 413},
        {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\nx", 408},
        {"POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", 404},
    };
    int remaining = 1000;
    for (const Case& c : cases) {
        auto client = this->client();  // all from one address, so one window counts them
        ASSERT_TRUE(client.sendRaw(c.sent));
        auto response = client.readResponse();
        ASSERT_TRUE(response.has_value()) << c.status;
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->header("X-RateLimit-Remaining"), std::to_string(--remaining)) << c.status;
    }
    const auto logged = lines();
    ASSERT_EQ(logged.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_NE(logged[i].find("| " + std::to_string(cases[i].status) + " |"), std::string::npos)
            << logged[i];
}

}  // namespace
}  // namespace auralcrate::http
