// The checks of a request run on its head alone; its body is read by the
// connection only once they have admitted it, and large bodies go to a
// temporary file.
#include <atomic>
#include <string>
#include <thread>

#include "server_fixture.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::http {
namespace {

// Sends hand-written HTTP/1.1 bytes to a real server and reads the answers to learn how much of a
// request body was taken, and when. SetUp puts a header check in front of two upload routes; each
// test then adds its own options or routes and calls start() before it opens a client. Since one
// route echoes the size and opening bytes of its body and counts its calls, a test can tell a
// refusal before the handler from a body that arrived damaged. The later tests leave the check
// aside and look at how a request's framing and Host header are judged.
class BodyChecks : public ServerFixture {
protected:
    // "/api" needs the header "X-Key: yes", like a session check would.
    void SetUp() override {
        // Returning without calling next() ends the request here, so a handler under "/api" runs
        // only if the header value is exactly "yes".
        router.use("/api", [](Request& request, const Next& next) {
            if (request.header("X-Key") != "yes") return Response::jsonError(401, "unauthorized");
            return next();
        });
        // Answers with the body's size, a colon and up to its first 8 bytes: "hello" gives
        // "5:hello". The bytes are copied into the answer because the view is tied to the request.
        router.post("/api/upload", [this](Request& request) {
            ++handled_;
            std::string_view body = request.body;
            return Response::text(200, std::to_string(body.size()) + ":" + std::string(body.substr(0, 8)));
        });
        router.post("/api/ignore", [](Request&) { return Response::text(200, "ignored"); });
    }

    // Counts runs of the /api/upload handler; /api/ignore leaves it alone. It is atomic so that
    // the handler can count on a thread other than the one the test reads it from.
    std::atomic<int> handled_{0};
};

// No X-Key is sent, so the check answers 401. The connection has to close afterwards: the unsent
// rest of the body would otherwise be taken for the next request.
TEST_F(BodyChecks, ARefusedRequestIsAnsweredWhileTheClientIsStillSending) {
    start();
    auto client = this->client();
    // 49 MiB announced, a few bytes sent: the answer comes without the rest.
    ASSERT_TRUE(
        client.sendRaw("POST /api/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 51380224\r\n\r\nabc"));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 401);
    EXPECT_EQ(response->header("Connection"), "close");
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(handled_.load(), 0);
}

TEST_F(BodyChecks, ContinueIsSentOnlyOnceTheChecksHavePassed) {
    start();
    // The blank line that ends the head is left off, so that the second client can still add its
    // X-Key header before closing it.
    const std::string head =
        "POST /api/upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n";
    auto refused = this->client();
    ASSERT_TRUE(refused.sendRaw(head + "\r\n"));
    auto first = refused.readResponse();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, 401);  // no "100 Continue" before it

    auto accepted = this->client();
    ASSERT_TRUE(accepted.sendRaw(head + "X-Key: yes\r\n\r\n"));
    auto interim = accepted.readResponse();
    ASSERT_TRUE(interim.has_value());
    EXPECT_EQ(interim->status, 100);
    // The body goes out only after the 100 has been read, which shows that the interim answer did
    // not wait for any body bytes.
    ASSERT_TRUE(accepted.sendRaw("hello"));
    auto answer = accepted.readResponse();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, "5:hello");
}

TEST_F(BodyChecks, ABodyTheHandlerIgnoresIsStillReadAndTheConnectionGoesOn) {
    start();
    auto client = this->client();
    // Both requests go out in one write. If the 4 unread bytes of the first stayed in the
    // connection, the second request line would begin "bodyPOST" and fail to parse.
    ASSERT_TRUE(client.sendRaw(
        "POST /api/ignore HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\nContent-Length: 4\r\n\r\nbody"
        "POST /api/ignore HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\nContent-Length: 4\r\n\r\nbody"));
    for (int i = 0; i < 2; ++i) {
        auto response = client.readResponse();
        ASSERT_TRUE(response.has_value()) << i;
        EXPECT_EQ(response->body, "ignored") << i;
        EXPECT_NE(response->header("Connection"), "close") << i;
    }
}

TEST_F(BodyChecks, ALargeBodyIsOneContiguousViewAndItsFileLeavesNoTrace) {
    testsupport::ScratchDir spool;
    ServerOptions options;
    options.temporaryFolder = spool.path();
    std::vector<std::string> seenDuringRequest;
    router.post("/api/spooled", [&](Request& request) {
        std::string_view body = request.body;
        seenDuringRequest = spool.list();
        // The one 'z' is the last byte, so finding it first at size - 1 shows that no piece was
        // lost, repeated or moved at the end of the view.
        bool intact = body.size() == 3 * 1024 * 1024 + 7 && body.front() == 'a' && body.back() == 'z' &&
                      body.find('z') == body.size() - 1;
        return Response::text(200, intact ? "intact" : "broken");
    });
    start(options);
    // Runs once with the length announced and once chunked, where the server can't know the size
    // in advance.
    for (bool chunked : {false, true}) {
        std::string body = std::string(3 * 1024 * 1024 + 6, 'a') + "z";
        std::string head = "POST /api/spooled HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\n";
        std::string wireBody = body;
        if (chunked) {
            head += "Transfer-Encoding: chunked\r\n\r\n";
            char size[32];
            // The whole body is a single chunk: 3,145,735 bytes give the size line "300007".
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            wireBody = size + body + "\r\n0\r\n\r\n";
        } else {
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        }
        auto client = this->client();
        ASSERT_TRUE(client.sendRaw(head + wireBody));
        auto response = client.readResponse();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->body, "intact") << (chunked ? "chunked" : "with length");
        // The spool file never has a name in the folder, during the request or after it.
        EXPECT_TRUE(seenDuringRequest.empty());
        EXPECT_TRUE(spool.list().empty());
    }
}

// Each read parses what came into the body at once; a size line or trailer
// cut between reads waits for the rest of it.
TEST_F(BodyChecks, AChunkedBodyInTinyPiecesArrivesWhole) {
    start();
    auto client = this->client();
    const std::string wire =
        "POST /api/upload HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5;name=value\r\nabcde\r\n1A\r\nfghijklmnopqrstuvwxyz01234\r\n0\r\nX-Trailer: t\r\n\r\n";
    // Three bytes at a time cut through size lines, line ends and the trailer; the pause makes it
    // likely that the server reads the pieces separately. substr shortens the last piece by
    // itself.
    for (std::size_t at = 0; at < wire.size(); at += 3) {
        ASSERT_TRUE(client.sendRaw(std::string_view(wire).substr(at, 3)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    // 5 bytes and then 0x1A = 26 make 31. The chunk extension and the trailer are not part of the
    // body.
    EXPECT_EQ(response->body, "31:abcdefgh");
    // The connection goes on after it.
    EXPECT_EQ(client.request("POST", "/api/upload", "next", {{"X-Key", "yes"}}).body, "4:next");
}

// What waits for the rest of a size line is bounded like a head: a line
// that goes on past it ends the request.
TEST_F(BodyChecks, AChunkSizeLineLongerThanAHeadIsRefused) {
    start();
    auto client = this->client();
    // The size line never gets its line end, so the server has to refuse it by length instead of
    // waiting for more.
    ASSERT_TRUE(client.sendRaw(
        "POST /api/upload HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\nTransfer-Encoding: chunked\r\n\r\n5;x=" +
        std::string(5000, 'v')));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 400);
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(handled_.load(), 0);
}

TEST_F(BodyChecks, BodiesPastTheMemoryBoundAreRefusedWithServiceUnavailable) {
    ServerOptions options;
    // 500 bytes can't fit in 100, while the 50 sent later do. Those 50 also stay within half the
    // limit, the part that the body pool tests give to signed-out parties.
    options.bodies.memoryLimit = 100;
    options.bodies.memoryShare = 100;  // one party may take it all here
    start(options);
    auto client = this->client();
    ASSERT_TRUE(
        client.sendRaw("POST /api/upload HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\nContent-Length: 500\r\n\r\n" +
                       std::string(500, 'b')));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(response->body, "Service Unavailable");
    EXPECT_TRUE(client.waitForClose());

    // Within the bound the same route takes its body.
    auto small = this->client();
    auto fits = small.request("POST", "/api/upload", std::string(50, 'c'), {{"X-Key", "yes"}});
    EXPECT_EQ(fits.body, "50:cccccccc");
}

// One row of the table: a head to send after "POST /x HTTP/1.1" and the status it must get. The
// name labels failures and becomes part of the test's name.
struct FramingCase {
    const char* name;
    std::string head;  // the lines after the request line, blank line included
    int status;
};

class Framing : public ServerFixture, public ::testing::WithParamInterface<FramingCase> {};

// In the refused cases the handler must not run, and the GET sent behind the head must go
// unanswered, as the server can't be sure where the body ends.
TEST_P(Framing, RefusesWhatCouldBeReadTwoWays) {
    std::atomic<int> handled{0};
    router.post("/x", [&](Request& request) {
        ++handled;
        return Response::text(200, std::string(request.body));
    });
    router.get("/x", [&](Request&) { return Response::text(200, "ok"); });
    start();
    const FramingCase& c = GetParam();
    auto client = this->client();
    // A body that would be a second request if the framing were ignored.
    std::string smuggled = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(client.sendRaw("POST /x HTTP/1.1\r\n" + c.head + smuggled));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value()) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    // The accepted case skips these checks: its body ends properly, so the GET behind it is a real
    // second request and the connection may go on.
    if (c.status == 400) {
        EXPECT_TRUE(client.waitForClose()) << c.name;  // nothing more is answered
        EXPECT_EQ(handled.load(), 0) << c.name;
    }
}

// The folded rows carry a valid Content-Length, so the continued header line alone is what gets
// them refused. In the last row the chunk size 1c is 28, exactly the length of the GET text inside
// it, and the coding name must match whatever its case.
INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(
        FramingCase{"gzip", "Host: x\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
        FramingCase{"xchunked", "Host: x\r\nTransfer-Encoding: xchunked\r\n\r\n", 400},
        FramingCase{"identity", "Host: x\r\nTransfer-Encoding: identity\r\n\r\n", 400},
        FramingCase{"chunkedThenIdentity", "Host: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n", 400},
        FramingCase{"gzipThenChunked", "Host: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 400},
        FramingCase{"chunkedTwice",
                    "Host: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        FramingCase{"foldedHeader", "Host: x\r\nX-Long: a\r\n b\r\nContent-Length: 0\r\n\r\n", 400},
        FramingCase{"foldedWithTab", "Host: x\r\nX-Long: a\r\n\tb\r\nContent-Length: 0\r\n\r\n", 400},
        FramingCase{"noHost", "Content-Length: 0\r\n\r\n", 400},
        FramingCase{
            "chunkedInCapitals",
            "Host: x\r\nTransfer-Encoding: CHUNKED\r\n\r\n1c\r\nGET /x HTTP/1.1\r\nHost: x\r\n\r\n\r\n0"
            "\r\n\r\n",
            200}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the "noHost" row: Host became mandatory with HTTP/1.1, so the same omission
// is accepted from a 1.0 client.
TEST_F(ServerFixture, AnHttp10RequestNeedsNoHost) {
    router.get("/x", [](Request&) { return Response::text(200, "ok"); });
    start();
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw("GET /x HTTP/1.0\r\n\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
}

}  // namespace
}  // namespace auralcrate::http
