// Clients that leave in the middle of an answer end only their own connection:
// the process survives (no SIGPIPE) and the next client is served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "scripted_source.h"
#include "server_fixture.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::http {
namespace {

// How the client goes: Close is an ordinary close(), Reset forces a TCP reset. The server meets
// different socket errors, and both must stay confined to the one connection.
enum class Departure { Close, Reset };

// Sends one request on a fresh socket, reads about 1 KB of the answer and
// leaves: with a plain close, or with a reset (SO_LINGER of 0).
void readALittleAndLeave(std::uint16_t port, const std::string& path, Departure departure) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // The server runs in this same process, so MSG_NOSIGNAL keeps the client's own send from
    // raising a SIGPIPE that would end both.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char buffer[1024];
    std::size_t got = 0;
    // recv may return less than was asked for, so the loop goes on until 1024 bytes are in. By
    // then the answer is surely under way; an end or error before that fails the assertion and
    // leaves the function.
    while (got < sizeof buffer) {
        ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    if (departure == Departure::Reset) {
        // Lingering on with a time of zero makes close() drop unsent data and send a reset instead
        // of the usual orderly end.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd);
}

// One row of the table: name becomes the suffix of the test's name, so it may hold only letters,
// digits and underscores, and path picks the kind of answer that is interrupted.
struct DepartureCase {
    const char* name;
    const char* path;
    Departure departure;
};

// Three routes give long answers from a file, from large chunks and from small events. The two
// streams never end by themselves, so only the client's departure can finish them.
class DepartingClient : public ServerFixture, public ::testing::WithParamInterface<DepartureCase> {
protected:
    void SetUp() override {
        // Far more than the socket buffers hold, so the server is mid-answer when the client leaves.
        const std::string content(16 * 1024 * 1024, 'a');
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any request can open it.
        std::ofstream(dir_.path() / "song.opus", std::ios::binary) << content;
        router.get("/ping", [](Request&) { return Response::text(200, "pong"); });
        router.get("/file", [this](Request&) {
            Response response;
            auto fd = std::make_shared<UniqueFd>(::open((dir_.path() / "song.opus").c_str(), O_RDONLY));
            // Each request opens the file anew, so no two answers share a descriptor. The length
            // has to match the size of the content written above.
            response.file = std::make_shared<FileBody>(FileBody{fd, 0, 16 * 1024 * 1024});
            return response;
        });
        // Each step sends a piece as soon as the client took the last one.
        router.get("/chunks", [this](Request&) {
            Response response;
            const StreamText piece = streamText(std::string(256 * 1024, 'c'));
            response.stream = std::make_shared<ScriptedSource>(
                [piece](StreamStep::Clock::time_point now) {
                    StreamStep step;
                    step.send = {piece};
                    // A next step that is due at once keeps data always ready, so the server is
                    // still sending when the client leaves.
                    step.stepAgainAt = now;
                    return step;
                },
                ScriptedSource::Opened{}, [this] { ++streamsEnded_; });
            return response;
        });
        router.get("/events", [this](Request&) {
            Response response;
            response.setHeader("Content-Type", "text/event-stream");
            response.stream = std::make_shared<ScriptedSource>(
                [](StreamStep::Clock::time_point now) {
                    // An event is 15 bytes long, so the client's 1 KB takes dozens of steps, 200
                    // microseconds apart, and the departure falls between many small writes.
                    return sendThen({"data: {\"n\":1}\n\n"}, now + std::chrono::microseconds(200));
                },
                ScriptedSource::Opened{}, [this] { ++streamsEnded_; });
            return response;
        });
        start();
    }

    testsupport::ScratchDir dir_;
    // Server threads count here while the test thread reads, hence the atomic. The callbacks reach
    // it through this, which holds because TearDown stops the server before the members are
    // destroyed.
    std::atomic<int> streamsEnded_{0};
};

TEST_P(DepartingClient, EndsOnlyItsOwnConnection) {
    const DepartureCase& c = GetParam();
    for (int round = 0; round < 3; ++round) readALittleAndLeave(port_, c.path, c.departure);
    auto client = this->client();
    auto answer = client.get("/ping");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "pong");
    // This client's keep-alive connection would itself count as open, so it has to go before
    // connectionsEnd() can reach zero.
    client.close();
    EXPECT_TRUE(connectionsEnd()) << "a departed client's connection stayed open";
    // The file route has no end callback to count. For the other two, three rounds must give
    // exactly three ends, so no stream is left running or ended twice.
    if (std::string(c.path) != "/file") {
        EXPECT_EQ(streamsEnded_.load(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DepartingClient,
                         ::testing::Values(DepartureCase{"MidFileClose", "/file", Departure::Close},
                                           DepartureCase{"MidFileReset", "/file", Departure::Reset},
                                           DepartureCase{"MidChunkClose", "/chunks", Departure::Close},
                                           DepartureCase{"MidChunkReset", "/chunks", Departure::Reset},
                                           DepartureCase{"MidEventStreamClose", "/events", Departure::Close},
                                           DepartureCase{"MidEventStreamReset", "/events", Departure::Reset}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace auralcrate::http
