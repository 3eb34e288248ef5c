// Connections that are not being answered end after their time-outs; answers
// in progress never do; the connection cap closes the oldest idle one first.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "scripted_source.h"
#include "server_fixture.h"

namespace auralcrate::http {
namespace {

using std::chrono::milliseconds;

// Waits (bounded) until the server closes the connection; how long that took.
std::optional<milliseconds> timeUntilClose(testsupport::HttpClient& client) {
    // The clock starts when the test begins to wait, not when the server last saw traffic, so the
    // result can come out a little shorter than the server's own time-out.
    auto started = std::chrono::steady_clock::now();
    // An empty result means the close did not come within the client's own waiting bound; callers
    // must check for it before they read the duration.
    if (!client.waitForClose()) return std::nullopt;
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
}

// The routes shared by these tests. SetUp only registers them; each test adds its own routes and
// options and then calls start() itself, because the time-outs and caps under test are fixed when
// the server is built.
class Connections : public ServerFixture {
protected:
    void SetUp() override {
        router.get("/ping", [](Request&) { return Response::text(200, "pong"); });
        // Copying the body into a string needs all of it, so this handler cannot answer while part
        // of the announced length is still to come.
        router.post("/read", [](Request& request) { return Response::text(200, std::string(request.body)); });
    }
};

TEST_F(Connections, AnIncompleteHeadIsDroppedAfterTheHeadTimeOut) {
    ServerOptions options;
    options.headTimeout = milliseconds(300);
    start(options);
    auto client = this->client();
    // The blank line that ends a head is left out, so the server keeps waiting for more until
    // headTimeout runs out and it answers 408.
    ASSERT_TRUE(client.sendRaw("GET /ping HTTP/1.1\r\nHost: x\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 408);
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(Connections, AHeadSentSlowlyStillHasToArriveWithinTheTimeOut) {
    ServerOptions options;
    options.headTimeout = milliseconds(400);
    start(options);
    auto client = this->client();
    auto started = std::chrono::steady_clock::now();
    // One byte every 50 ms: progress alone does not keep the head alive.
    bool refused = false;
    // The 29 bytes, each followed by a 50 ms pause, need at least 1450 ms, so the 400 ms run out
    // with the head unfinished. A send that fails shows that the server has already closed, and
    // the loop stops there.
    for (char c : std::string("GET /ping HTTP/1.1\r\nX-Slow: a")) {
        if (!client.sendRaw(std::string(1, c))) {
            refused = true;
            break;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    auto response = client.readResponse();
    auto took = std::chrono::steady_clock::now() - started;
    // Either sign of refusal will do: bytes sent to a socket the server has closed can cause a
    // reset, and a reset may discard the 408 before the client reads it.
    ASSERT_TRUE(refused || response.has_value());
    if (response) {
        EXPECT_EQ(response->status, 408);
    }
    EXPECT_LT(took, std::chrono::seconds(2));
}

TEST_F(Connections, AnIdleKeepAliveConnectionIsClosedAfterTheIdleTimeOut) {
    ServerOptions options;
    options.idleTimeout = milliseconds(300);
    start(options);
    auto client = this->client();
    EXPECT_EQ(client.get("/ping").body, "pong");
    auto took = timeUntilClose(client);
    ASSERT_TRUE(took.has_value());
    // The bound is 100 ms below the time-out, since the server's idle period may begin before the
    // client has finished reading the answer and started its clock.
    EXPECT_GE(*took, milliseconds(200));
    EXPECT_TRUE(connectionsEnd());
}

TEST_F(Connections, ABodyWithoutProgressIsAnswered408) {
    ServerOptions options;
    options.bodyTimeout = milliseconds(300);
    start(options);
    auto client = this->client();
    // Ten bytes are announced and only the four of "half" follow, so the body stays six bytes
    // short and bodyTimeout has to end the wait.
    ASSERT_TRUE(client.sendRaw("POST /read HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nhalf"));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 408);
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(Connections, AnEventStreamOutlivesTheIdleAndHeadTimeOuts) {
    ServerOptions options;
    options.idleTimeout = milliseconds(100);
    options.headTimeout = milliseconds(100);
    options.bodyTimeout = milliseconds(100);
    router.get("/events", [](Request&) {
        Response response;
        response.setHeader("Content-Type", "text/event-stream");
        auto sent = std::make_shared<int>(0);
        // The step sends events 0 to 7, 100 ms apart, and then ends the stream on its ninth call.
        // That makes about 800 ms in all, eight times each of the time-outs set above, with no
        // further byte from the client.
        response.stream = std::make_shared<ScriptedSource>([sent](StreamStep::Clock::time_point now) {
            if (*sent == 8) return endAfter();
            return sendThen({"data: " + std::to_string((*sent)++) + "\n\n"}, now + milliseconds(100));
        });
        return response;
    });
    start(options);
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(client.readHead().has_value());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(client.readChunk(), "data: " + std::to_string(i) + "\n\n");
    EXPECT_EQ(client.readChunk(), std::nullopt);
}

// One slot is taken by a stream that stays open until the test releases it. A second request must
// get 503, and once the first stream has ended a later request must get the slot.
TEST_F(Connections, StreamsPastTheBoundAreAnswered503) {
    ServerOptions options;
    options.maxStreams = 1;
    std::mutex mutex;
    std::condition_variable changed;
    int opened = 0;
    int released = 0;
    std::vector<StreamLink> links;
    router.get("/events", [&](Request&) {
        Response response;
        auto ticket = std::make_shared<int>(0);
        auto first = std::make_shared<bool>(true);
        response.stream = std::make_shared<ScriptedSource>(
            [&, ticket, first](StreamStep::Clock::time_point) {
                // Only a stream's first step sends "open". Later steps come from wakes and either
                // end the stream or send nothing and wait on.
                if (std::exchange(*first, false)) return sendThen({"open"});
                std::lock_guard lock(mutex);
                // Tickets count up from 0 in the order the streams open. With released at 1, the
                // stream with ticket 0 ends, while one with ticket 1 stays open until released
                // reaches 2.
                return released > *ticket ? endAfter() : sendThen({});
            },
            [&, ticket](const StreamLink& link) {
                std::lock_guard lock(mutex);
                *ticket = opened++;
                links.push_back(link);
            });
        return response;
    });
    auto releaseOne = [&] {
        // The links are copied under the lock and woken after it is let go, because the step that
        // a wake leads to takes the same mutex.
        std::vector<StreamLink> woken;
        {
            std::lock_guard lock(mutex);
            ++released;
            woken = links;
        }
        for (auto& link : woken) link.wake();
    };
    start(options);
    auto first = this->client();
    ASSERT_TRUE(first.sendRaw("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(first.readHead().has_value());
    EXPECT_EQ(first.readChunk(), "open");
    auto second = this->client();
    auto refused = second.get("/events");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "Service Unavailable");
    releaseOne();
    EXPECT_EQ(first.readChunk(), std::nullopt);
    EXPECT_TRUE(first.waitForClose());
    // The slot is free again once the first stream has ended.
    std::optional<testsupport::HttpResponse> head;
    // The client can see its connection close slightly before the server has given the slot back,
    // so a 503 is retried every 10 ms, up to 50 times. Only the head is read, as an accepted
    // stream would not end by itself.
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto third = this->client();
        ASSERT_TRUE(third.sendRaw("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
        head = third.readHead();
        ASSERT_TRUE(head.has_value());
        if (head->status == 200) break;
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(head->status, 200);
    releaseOne();
    server_->stop();  // the streams end before what they use goes out of scope
}

// Streams waiting for their next event hold no thread: far more of them than
// the server has worker threads all open, all hear a wake, and all end.
TEST_F(Connections, ManyMoreStreamsThanWorkerThreadsAreAllServed) {
    constexpr int kStreams = 64;
    ServerOptions options;
    options.handlerThreads = 2;
    options.ioThreads = 1;
    std::mutex mutex;
    std::vector<StreamLink> links;
    bool released = false;
    router.get("/events", [&](Request&) {
        Response response;
        auto first = std::make_shared<bool>(true);
        response.stream = std::make_shared<ScriptedSource>(
            [&, first](StreamStep::Clock::time_point) {
                // The flag belongs to one stream, so each greets its client once. With no time
                // given for the next step, the stream then rests until its link is woken.
                if (std::exchange(*first, false))
                    return sendThen({": connected\n\n"});  // then only when woken
                std::lock_guard lock(mutex);
                return released ? endAfter({"data: woken\n\n"}) : sendThen({});
            },
            [&](const StreamLink& link) {
                std::lock_guard lock(mutex);
                links.push_back(link);
            });
        return response;
    });
    start(options);
    std::vector<testsupport::HttpClient> clients;
    for (int i = 0; i < kStreams; ++i) {
        clients.push_back(this->client());
        ASSERT_TRUE(clients.back().sendRaw("GET /events HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(clients.back().readHead().has_value()) << "stream " << i;
        // Reading the greeting before the next client connects proves that this stream's first
        // step has run and that it is now waiting, while the earlier ones remain open.
        ASSERT_EQ(clients.back().readChunk(), ": connected\n\n") << "stream " << i;
    }
    std::vector<StreamLink> woken;
    {
        std::lock_guard lock(mutex);
        released = true;
        // The flag is set and the links are copied under one lock, so any step that runs after a
        // wake finds released true and ends with "woken".
        woken = links;
    }
    EXPECT_EQ(woken.size(), static_cast<std::size_t>(kStreams));
    for (auto& link : woken) link.wake();
    for (int i = 0; i < kStreams; ++i) {
        EXPECT_EQ(clients[i].readChunk(), "data: woken\n\n") << "stream " << i;
        EXPECT_EQ(clients[i].readChunk(), std::nullopt) << "stream " << i;
    }
    // The test has closed none of its clients by now, so the server has to end these connections
    // itself once their streams are over.
    EXPECT_TRUE(connectionsEnd());
}

// A burst of connects lands in the listen backlog faster than one accept at a
// time takes it; the accepts that take it all at once must serve every one.
TEST_F(Connections, EveryConnectionOfABurstIsServed) {
    constexpr int kBurst = 200;
    ServerOptions options;
    options.ioThreads = 1;
    start(options);
    std::vector<testsupport::HttpClient> clients;
    clients.reserve(kBurst);
    // Every client connects before the first request is sent, so all 200 connections exist at once
    // and a single I/O thread has to take them.
    for (int i = 0; i < kBurst; ++i) {
        clients.push_back(this->client());
        ASSERT_TRUE(clients.back().connect()) << i;
    }
    for (auto& client : clients) ASSERT_TRUE(client.sendRaw("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    for (int i = 0; i < kBurst; ++i) {
        auto response = clients[i].readResponse();
        ASSERT_TRUE(response.has_value()) << i;
        EXPECT_EQ(response->body, "pong") << i;
    }
    // Answered keep-alive connections stay open while their clients hold them, so the count must
    // be the full 200; a smaller one would mean that some were dropped.
    EXPECT_EQ(ServerProbe::openConnections(*server_), static_cast<std::size_t>(kBurst));
}

TEST_F(Connections, AtTheCapTheOldestIdleConnectionGoesFirst) {
    ServerOptions options;
    options.maxConnections = 3;
    start(options);
    std::vector<testsupport::HttpClient> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(this->client());
        EXPECT_EQ(clients.back().get("/ping").body, "pong");
        // The pause keeps the moments at which the three connections became idle clearly apart, so
        // clients[0] is the oldest beyond doubt.
        std::this_thread::sleep_for(milliseconds(20));
    }
    auto newcomer = this->client();
    // This is the fourth connection under a cap of three, so it can only be served if one of the
    // idle ones is given up.
    EXPECT_EQ(newcomer.get("/ping").body, "pong");
    EXPECT_TRUE(clients[0].waitForClose());  // the oldest idle one
    // The others were left alone.
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(clients[i].sendRaw("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
        auto response = clients[i].readResponse();
        ASSERT_TRUE(response.has_value()) << i;
        EXPECT_EQ(response->body, "pong");
    }
}

TEST_F(Connections, AtTheCapWithNoneIdleANewConnectionIsClosedAtOnce) {
    ServerOptions options;
    options.maxConnections = 2;
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int holding = 0;
    router.get("/hold", [&](Request&) {
        std::unique_lock lock(mutex);
        ++holding;
        // The test and the handlers wait on the same condition variable, so notify_all is needed:
        // notify_one could wake the other handler instead of the test.
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return Response::text(200, "held");
    });
    start(options);
    std::vector<testsupport::HttpClient> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(this->client());
        ASSERT_TRUE(busy.back().sendRaw("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    {
        std::unique_lock lock(mutex);
        // Both requests must be inside their handlers before the newcomer connects; otherwise one
        // of the connections might not count as busy yet. The ten seconds keep a failure from
        // hanging the test.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding == 2; }));
    }
    auto newcomer = this->client();
    ASSERT_TRUE(newcomer.connect());
    EXPECT_TRUE(newcomer.waitForClose());
    {
        std::lock_guard lock(mutex);
        // The flag changes under the mutex, so a handler that has just found it false cannot miss
        // the notification that follows.
        release = true;
    }
    changed.notify_all();
    // Both held requests still get their full answers, which shows that the cap cost only the
    // newcomer its connection.
    for (auto& client : busy) {
        auto response = client.readResponse();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->body, "held");
    }
}

}  // namespace
}  // namespace auralcrate::http
