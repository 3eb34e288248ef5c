// The pools request bodies share, over real connections: memory and spool
// disk are counted as bytes arrive, each party keeps to its share, the
// signed-out parties together to their part, a held body gives way for one
// that is arriving when a pool runs short, spool files count against the
// connection cap, and the floor rate looks at what came lately.
#include <fcntl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::http {
namespace {

class BodyPools : public ServerFixture {
protected:
    void SetUp() override {
        router.post("/echo", BodyLimit{1 << 20}, [](Request& request) {
            return Response::text(200, std::to_string(request.body.size()));
        });
    }

    // The party is named by "X-User"; "address ..." ones are signed out.
    void start(ServerOptions options) {
        options.party = [](const Request& request) {
            const std::string key = request.header("X-User");
            return RequestParty{key, !key.starts_with("address ")};
        };
        options.temporaryFolder = spool_.path();
        ServerFixture::start(options);
    }

    // A client of `user` whose body of `length` bytes has all but `missing` bytes sent.
    testsupport::HttpClient holding(const std::string& user, std::size_t length, std::size_t missing) {
        auto client = this->client();
        EXPECT_TRUE(client.sendRaw("POST /echo HTTP/1.1\r\nHost: x\r\nX-User: " + user +
                                   "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
                                   std::string(length - missing, 'b')));
        return client;
    }

    // The answer a held body gets once its last bytes come.
    static int finish(testsupport::HttpClient& client, std::size_t missing) {
        if (missing > 0 && !client.sendRaw(std::string(missing, 'b'))) return 0;
        auto response = client.readResponse();
        return response ? response->status : 0;
    }

    static int answerOf(testsupport::HttpClient& client) {
        auto response = client.readResponse();
        return response ? response->status : 0;
    }

    // Gives the server a moment to read what the clients sent, so that the
    // bodies hold their bytes in the order they were sent.
    static void letTheServerRead() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

    testsupport::ScratchDir spool_;
};

TEST_F(BodyPools, AnnouncedLengthsTakeNothingUntilTheirBytesCome) {
    ServerOptions options;
    options.bodies.memoryLimit = 128 * 1024;  // half of it for the signed-out
    options.bodies.memoryShare = 64 * 1024;
    start(options);
    // Together they announce far more than the pool and send nothing.
    std::vector<testsupport::HttpClient> silent;
    for (int i = 0; i < 8; ++i)
        silent.push_back(holding("address " + std::to_string(i), 60 * 1024, 60 * 1024));
    letTheServerRead();
    auto other = holding("bob", 10 * 1024, 0);
    EXPECT_EQ(answerOf(other), 200);
    EXPECT_EQ(finish(silent[3], 60 * 1024), 200);
}

TEST_F(BodyPools, APartyPastItsShareLosesItsNewestBodyAndOnlyThat) {
    ServerOptions options;
    options.bodies.memoryLimit = 100'000;
    options.bodies.memoryShare = 50'000;
    start(options);
    auto first = holding("mal", 20'000, 1);
    auto second = holding("mal", 20'000, 1);
    letTheServerRead();
    auto third = holding("mal", 20'000, 1);  // 60,000 for mal: past his share
    auto refused = third.readResponse();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->body, "Service Unavailable");
    EXPECT_TRUE(third.waitForClose());
    auto bob = holding("bob", 20'000, 0);
    EXPECT_EQ(answerOf(bob), 200);
    EXPECT_EQ(finish(first, 1), 200);
    EXPECT_EQ(finish(second, 1), 200);
}

TEST_F(BodyPools, WhenMemoryRunsShortAHeldBodyGivesWayNotTheNewcomer) {
    ServerOptions options;
    options.bodies.memoryLimit = 100'000;
    options.bodies.memoryShare = 60'000;
    start(options);
    std::vector<testsupport::HttpClient> mal;
    for (int i = 0; i < 3; ++i) {
        mal.push_back(holding("mal", 20'000, 1));
        letTheServerRead();
    }
    auto eve = holding("eve", 20'000, 1);
    letTheServerRead();
    // 80,000 held, waiting for their last byte; Bob's 30,000, arriving, do
    // not fit: the slowest held body gives way, Mal's oldest, his first.
    auto bob = holding("bob", 30'000, 0);
    EXPECT_EQ(answerOf(bob), 200);
    EXPECT_EQ(answerOf(mal[0]), 503);
    EXPECT_EQ(finish(eve, 1), 200);
    EXPECT_EQ(finish(mal[1], 1), 200);
    EXPECT_EQ(finish(mal[2], 1), 200);
}

TEST_F(BodyPools, ASignedOutBodyKeepsToThePartTheSignedOutShare) {
    ServerOptions options;
    options.bodies.memoryLimit = 100'000;
    options.bodies.memoryShare = 100'000;  // one party may take it all here
    start(options);
    // Past half of the memory: refused signed out, taken signed in.
    auto signedOut = holding("address 192.0.2.1", 60'000, 0);
    EXPECT_EQ(answerOf(signedOut), 503);
    auto signedIn = holding("bob", 60'000, 0);
    EXPECT_EQ(answerOf(signedIn), 200);
}

TEST_F(BodyPools, ACrowdOfSignedOutFirstBodiesLeavesTheSignedInTheirPart) {
    ServerOptions options;
    options.bodies.memoryLimit = 100'000;
    options.bodies.memoryShare = 50'000;
    start(options);
    // Nine addresses, one body each: five fit in the signed-out half.
    std::vector<testsupport::HttpClient> crowd;
    for (int i = 0; i < 9; ++i) crowd.push_back(holding("address 192.0.2." + std::to_string(i), 10'000, 1));
    auto answered = [&] {
        return std::count_if(crowd.begin(), crowd.end(), [](const auto& c) { return c.hasInput(); });
    };
    for (int i = 0; i < 10'000 && answered() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(answered(), 4);
    // The five held stay; a signed-in body finds the other half.
    auto bob = holding("bob", 45'000, 0);
    EXPECT_EQ(answerOf(bob), 200);
    int taken = 0;
    int refused = 0;
    for (auto& client : crowd) {
        const int status = client.hasInput() ? answerOf(client) : finish(client, 1);
        taken += status == 200;
        refused += status == 503;
    }
    EXPECT_EQ(taken, 5);
    EXPECT_EQ(refused, 4);
}

TEST_F(BodyPools, SpooledBytesKeepToTheirShareOfTheDisk) {
    ServerOptions options;
    options.bodies.spoolThreshold = 4096;
    options.bodies.spoolLimit = 100'000;
    options.bodies.spoolShare = 40'000;
    start(options);
    auto first = holding("mal", 20'000, 5'000);
    auto second = holding("mal", 20'000, 5'000);
    letTheServerRead();
    auto third = holding("mal", 20'000, 5'000);  // 45,000 spooled for mal
    EXPECT_EQ(answerOf(third), 503);
    auto bob = holding("bob", 20'000, 0);
    EXPECT_EQ(answerOf(bob), 200);
    EXPECT_EQ(finish(first, 5'000), 200);
    EXPECT_EQ(finish(second, 5'000), 200);
    EXPECT_TRUE(spool_.list().empty());
}

TEST_F(BodyPools, ASpoolFileCountsAgainstTheConnectionCap) {
    ServerOptions options;
    options.bodies.spoolThreshold = 4096;
    options.maxConnections = 3;
    start(options);
    auto spooling = holding("mal", 20'000, 5'000);  // its socket and its file
    letTheServerRead();
    // The third descriptor is this socket: its body finds no place for a file.
    auto next = holding("bob", 20'000, 0);
    EXPECT_EQ(answerOf(next), 503);
    EXPECT_EQ(finish(spooling, 5'000), 200);
}

TEST_F(BodyPools, AFileBeingSentCountsAgainstTheConnectionCap) {
    testsupport::ScratchDir files;
    files.write("big.bin", std::string(8 << 20, 'x'));
    router.get("/file", [&](Request&) {
        Response response;
        const std::string path = files.file("big.bin");
        response.file = std::make_shared<FileBody>(
            FileBody{std::make_shared<UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0, 8 << 20});
        return response;
    });
    router.get("/plain", [](Request&) { return Response::text(200, "plain"); });
    ServerOptions options;
    options.maxConnections = 2;
    options.stalledWriteGrace = std::chrono::milliseconds(200);
    start(options);
    // Its socket and its file fill the cap while it reads nothing.
    auto stalled = this->client();
    ASSERT_TRUE(stalled.sendRaw("GET /file HTTP/1.1\r\nHost: x\r\n\r\n"));
    letTheServerRead();
    auto newcomer = this->client();
    EXPECT_EQ(newcomer.get("/plain").status, 200);
    EXPECT_TRUE(stalled.waitForClose());  // it gave way
}

TEST_F(BodyPools, AFastStartEarnsOnlyAWindowOfCredit) {
    ServerOptions options;
    options.floor = FloorRate{.bytesPerSecond = 1000,
                              .grace = std::chrono::milliseconds(200),
                              .window = std::chrono::milliseconds(300)};
    start(options);
    // 50 s worth of the floor rate at once, then nothing: ended after the window.
    auto client = holding("mal", 100'000, 50'000);
    auto refused = client.readResponse();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 408);
}

}  // namespace
}  // namespace auralcrate::http
