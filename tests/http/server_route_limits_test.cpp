// Each route's own body limit, within the server's: a body announced larger is
// refused from its head, before a byte of it is read; a chunked body is cut
// off once it passes the limit.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace auralcrate::http {
namespace {

constexpr std::uint64_t kSmall = 1000;
constexpr std::uint64_t kLarge = 3 * 1024 * 1024;  // spooled to a file on its way

// Registers the routes but leaves start() to each test, so that a test can first choose its own
// server options.
class RouteLimits : public ServerFixture {
protected:
    void SetUp() override {
        // The handler answers with the size it saw rather than the body, which keeps answers short
        // and still shows that every byte arrived.
        auto echoSize = [this](Request& request) {
            ++asked_;
            return Response::text(200, std::to_string(request.body.size()));
        };
        router.post("/small", BodyLimit{kSmall}, echoSize);
        router.post("/large", BodyLimit{kLarge}, echoSize);
        router.post("/beyond", BodyLimit{10 * kSmall}, echoSize);  // above the ceiling set below
    }

    // Atomic because the handler may count on a server thread while the test reads the value from
    // its own.
    std::atomic<int> asked_{0};
};

// The extra text goes between Host and Content-Length, so it must be empty or whole header lines,
// each with its own line end, as in "Expect: 100-continue\r\n".
std::string headWithLength(const std::string& path, std::uint64_t length, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "Content-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

struct LengthCase {
    const char* name;
    const char* path;
    std::uint64_t length;
    int status;
};

class AnnouncedLength : public RouteLimits, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(AnnouncedLength, IsRefusedFromTheHeadPastTheRoutesLimit) {
    ServerOptions options;
    // The ceiling becomes 5000 bytes. It leaves /small at its own 1000 but overrides the 10000 of
    // /beyond, so the smaller of the two limits decides.
    options.bodyLimit = 5 * kSmall;
    start(options);
    const LengthCase& c = GetParam();
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw(headWithLength(c.path, c.length)));
    if (c.status == 413) {
        // Only the head has been sent: the answer cannot have waited for the body.
        auto response = client.readResponse();
        ASSERT_TRUE(response.has_value()) << c.name;
        EXPECT_EQ(response->status, 413) << c.name;
        EXPECT_EQ(response->body, "Request Entity Too Large") << c.name;
        // The announced body was never sent, so the server could not tell where a next request
        // would begin; the refusal has to end the connection.
        EXPECT_EQ(response->header("Connection"), "close") << c.name;
        EXPECT_TRUE(client.waitForClose()) << c.name;
        return;
    }
    ASSERT_TRUE(client.sendInPieces(std::string(c.length, 'b'), 64 * 1024));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value()) << c.name;
    EXPECT_EQ(response->status, 200) << c.name;
    EXPECT_EQ(response->body, std::to_string(c.length)) << c.name;
}

// Each limit is met exactly and then passed by one byte: 1000 and 1001 for /small, 5000 and 5001
// for /beyond. The names become part of the test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, AnnouncedLength,
                         ::testing::Values(LengthCase{"SmallAtItsLimit", "/small", kSmall, 200},
                                           LengthCase{"SmallOneByteOver", "/small", kSmall + 1, 413},
                                           LengthCase{"SmallFarOver", "/small", 20'000'000, 413},
                                           LengthCase{"BeyondTheServersCeiling", "/beyond", 5 * kSmall + 1,
                                                      413},
                                           LengthCase{"BeyondAtTheCeiling", "/beyond", 5 * kSmall, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs with the default server options, whose ceiling must therefore lie above the route's 3 MiB.
// The accepted body has 3145727 bytes and the refused one announces 3145729.
TEST_F(RouteLimits, ALargeLimitTakesABodyJustUnderItAndRefusesOneByteOver) {
    start();
    auto under = this->client();
    ASSERT_TRUE(under.sendRaw(headWithLength("/large", kLarge - 1)));
    ASSERT_TRUE(under.sendInPieces(std::string(kLarge - 1, 'b'), 1024 * 1024));
    auto taken = under.readResponse();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->body, std::to_string(kLarge - 1));

    // A fresh connection, on which only the head is sent, so the refusal cannot depend on any body
    // bytes.
    auto over = this->client();
    ASSERT_TRUE(over.sendRaw(headWithLength("/large", kLarge + 1)));
    auto refused = over.readResponse();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 413);
}

TEST_F(RouteLimits, AnOversizedBodyIsNotInvitedWithContinue) {
    start();
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw(headWithLength("/small", kSmall + 1, "Expect: 100-continue\r\n")));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 413);  // not "100 Continue" first
    EXPECT_EQ(asked_.load(), 0);       // refused from the head: the handler never runs
}

std::string chunk(std::size_t size) {
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    return line + std::string(size, 'c') + "\r\n";
}

struct ChunkedCase {
    const char* name;
    std::vector<std::size_t> chunks;
    int status;
};

class ChunkedBody : public RouteLimits, public ::testing::WithParamInterface<ChunkedCase> {};

TEST_P(ChunkedBody, IsCutOffOncePastTheRoutesLimit) {
    start();
    const ChunkedCase& c = GetParam();
    std::string wire = "POST /small HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::size_t total = 0;
    for (std::size_t size : c.chunks) {
        wire += chunk(size);
        // Only the data is added up, not the size lines or line ends. The limit counts the same
        // way: 600 + 400 passes at 1000 although more bytes than that are on the wire.
        total += size;
    }
    wire += "0\r\n\r\n";
    auto client = this->client();
    // Body and end marker go out in one send before anything is read, so the refused cases do not
    // depend on the client stopping midway.
    ASSERT_TRUE(client.sendRaw(wire));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value()) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->body, c.status == 200 ? std::to_string(total) : "Request Entity Too Large") << c.name;
}

// 600 + 401 passes the limit only in the second chunk, which shows that the count carries over
// from chunk to chunk; the single chunk of 1001 passes it alone.
INSTANTIATE_TEST_SUITE_P(Table, ChunkedBody,
                         ::testing::Values(ChunkedCase{"AtTheLimit", {600, 400}, 200},
                                           ChunkedCase{"OneByteOver", {600, 401}, 413},
                                           ChunkedCase{"OneLargeChunk", {kSmall + 1}, 413}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RouteLimits, AChunkAnnouncedPastTheLimitIsRefusedBeforeItsBytes) {
    start();
    auto client = this->client();
    // A chunk of 16 MiB is announced and none of its bytes sent.
    ASSERT_TRUE(
        client.sendRaw("POST /small HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1000000\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 413);
    EXPECT_TRUE(client.waitForClose());
}

struct UnreadCase {
    const char* name;
    std::string request;  // the whole request, its body or what is sent of it
    // True when the request is complete as sent. The test then puts a second request right behind
    // it and expects the connection to stay open.
    bool keepsConnection;
};

class UnreadBody : public ServerFixture, public ::testing::WithParamInterface<UnreadCase> {};

// A route that reads no body answers without waiting for one, and its
// handler sees none; a small body that came whole with its head lets the
// connection go on (a request pipelined behind it included), any other
// ends the connection after the answer.
TEST_P(UnreadBody, IsAnsweredWithoutWaitingForTheBody) {
    auto seen = [](Request& request) {
        return Response::text(200, "seen " + std::to_string(request.body.size()));
    };
    // Both methods get the route because the cases send a body with GET as well as with POST.
    router.get("/unread", kNoBodyRead, seen);
    router.post("/unread", kNoBodyRead, seen);
    ServerOptions options;
    options.bodies.memoryLimit = 1024;  // a body held here would not fit
    start(options);
    const UnreadCase& c = GetParam();
    auto client = this->client();
    // The second request travels in the same send as the first, directly after its body. It can
    // only be answered if the server skips exactly that body; leftover bytes such as {} would be
    // taken for the start of the next request.
    ASSERT_TRUE(
        client.sendRaw(c.request + (c.keepsConnection ? "GET /unread HTTP/1.1\r\nHost: x\r\n\r\n" : "")));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value()) << c.name;
    // This is also the first answer in the waitsForContinue case, so an interim 100 would fail
    // here: a route that reads no body must not ask for one.
    EXPECT_EQ(response->status, 200) << c.name;
    EXPECT_EQ(response->body, "seen 0") << c.name;
    if (!c.keepsConnection) {
        EXPECT_EQ(response->header("Connection"), "close") << c.name;
        EXPECT_TRUE(client.waitForClose()) << c.name;
        return;
    }
    EXPECT_NE(response->header("Connection"), "close") << c.name;
    auto pipelined = client.readResponse();
    ASSERT_TRUE(pipelined.has_value()) << c.name;
    EXPECT_EQ(pipelined->body, "seen 0") << c.name;
    // A third request on the same connection shows that it is still usable after the pipelined
    // one, not merely drained and closed.
    EXPECT_EQ(client.get("/unread").body, "seen 0") << c.name;
}

// The cases that end the connection lack part of their body: all 60000 bytes, all but 3000 of
// them, the 10 bytes held back for a 100, or the closing zero-size chunk. The others are complete,
// with two bytes of body or none.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadBody,
    ::testing::Values(
        UnreadCase{"announcedNotSent", "GET /unread HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n",
                   false},
        UnreadCase{
            "partlySent",
            "POST /unread HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n" + std::string(3000, 'b'),
            false},
        UnreadCase{"waitsForContinue",
                   "POST /unread HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n",
                   false},
        UnreadCase{"chunkedNotEnded",
                   "POST /unread HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n",
                   false},
        UnreadCase{"smallWithTheHead", "POST /unread HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}",
                   true},
        UnreadCase{
            "smallChunkedWithTheHead",
            "POST /unread HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
            true},
        UnreadCase{"noBody", "POST /unread HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace auralcrate::http
