// The exact limits of a request: 4096 bytes of head, 50 MiB of body.
#include <string>

#include "server_fixture.h"

namespace auralcrate::http {
namespace {

// A GET whose request line and headers, final blank line included, are exactly total bytes.
std::string headOfSize(std::size_t total, bool manyFields) {
    std::string head = "GET /echo HTTP/1.1\r\nHost: x\r\n";
    const std::size_t end = 2;  // the blank line
    if (manyFields) {
        // Each round adds 62 bytes, 60 of field and two of line end, and the loop stops early
        // enough to leave room for X-Last. From the 29 bytes above, a total of 4096 gets 65 fields
        // and brings head to 4059 bytes.
        for (int i = 0; head.size() + end + 64 < total; ++i) {
            std::string name = "X-Field-" + std::to_string(i) + ": ";
            head += name + std::string(60 - name.size(), 'v') + "\r\n";
        }
    }
    std::string name = "X-Last: ";
    // The last value fills what its name, its line end and the blank line leave: 4096 - 4059 - 2 -
    // 8 - 2 = 25 bytes with many fields, 4055 without. The arithmetic is unsigned, so total must
    // exceed the current size of head by at least 12, or the length wraps to a huge number.
    head += name + std::string(total - head.size() - end - name.size() - 2, 'z') + "\r\n";
    head += "\r\n";
    return head;
}

struct HeadCase {
    std::size_t total;
    bool manyFields;
    bool inPieces;
    int status;
};

class HeadLimit : public ServerFixture, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(HeadLimit, AnswersExactlyAtTheBoundary) {
    router.get("/echo", [](Request&) { return Response::text(200, "ok"); });
    start();
    const HeadCase& c = GetParam();
    std::string head = headOfSize(c.total, c.manyFields);
    // Checks the padding arithmetic first, since a head one byte off would test the wrong side of
    // the limit.
    ASSERT_EQ(head.size(), c.total);
    auto client = this->client();
    // A head sent in pieces shows that the limit counts the bytes of the whole head, not those of
    // one send.
    ASSERT_TRUE(c.inPieces ? client.sendInPieces(head, 1000) : client.sendRaw(head));
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, c.status);
    if (c.status == 431) {
        EXPECT_EQ(response->body, "Request Header Fields Too Large");
        EXPECT_TRUE(client.waitForClose());
    }
}

// Both sides of the limit are tried with one long field and with many short ones, sent whole and
// in pieces, so neither the shape nor the arrival of the head may shift the boundary.
INSTANTIATE_TEST_SUITE_P(Table, HeadLimit,
                         ::testing::Values(HeadCase{4096, false, false, 200},
                                           HeadCase{4097, false, false, 431},
                                           HeadCase{4096, true, false, 200}, HeadCase{4097, true, false, 431},
                                           HeadCase{4096, false, true, 200}, HeadCase{4097, false, true, 431},
                                           HeadCase{4096, true, true, 200}, HeadCase{4097, true, true, 431},
                                           HeadCase{9000, false, false, 431}));

// Sends total body bytes in 1 MiB pieces, as chunks or plain; false once the server stops reading.
bool sendBody(testsupport::HttpClient& client, std::size_t total, bool chunked) {
    const std::size_t piece = 1 << 20;
    const std::string data(piece, 'b');
    // 52428801 bytes go out as 50 full pieces and a last one of a single byte, so only that final
    // piece passes the limit.
    for (std::size_t sent = 0; sent < total;) {
        std::size_t n = std::min(piece, total - sent);
        char sizeLine[32];
        // Chunk sizes are written in hexadecimal: a full piece is announced as 100000, the single
        // byte left over as 1.
        std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", n);
        if (chunked && !client.sendRaw(sizeLine)) return false;
        if (!client.sendRaw(std::string_view(data).substr(0, n))) return false;
        if (chunked && !client.sendRaw("\r\n")) return false;
        sent += n;
    }
    // The zero-size chunk ends a chunked body; a plain one ends by its Content-Length and needs
    // nothing more.
    return !chunked || client.sendRaw("0\r\n\r\n");
}

struct BodyCase {
    std::size_t size;
    bool chunked;
    int status;
};

class BodyLimit : public ServerFixture, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyLimit, AcceptsFiftyMebibytesAndRefusesOneByteMore) {
    router.post("/upload", [](Request& r) { return Response::text(200, std::to_string(r.body.size())); });
    start();
    const BodyCase& c = GetParam();
    auto client = this->client();
    std::string head = "POST /upload HTTP/1.1\r\nHost: x\r\n";
    head += c.chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                      : "Content-Length: " + std::to_string(c.size) + "\r\n\r\n";
    ASSERT_TRUE(client.sendRaw(head));
    // Sending may fail part-way once the server refuses; the answer is still there to read.
    if (c.chunked || c.status == 200) sendBody(client, c.size, c.chunked);
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.status == 200 ? std::to_string(c.size) : "Request Entity Too Large");
}

INSTANTIATE_TEST_SUITE_P(Table, BodyLimit,
                         ::testing::Values(BodyCase{52428800, false, 200}, BodyCase{52428801, false, 413},
                                           BodyCase{52428800, true, 200}, BodyCase{52428801, true, 413}));

TEST_F(ServerFixture, AnswersExpectContinueBeforeTheBody) {
    router.post("/upload", [](Request& r) { return Response::text(200, r.body); });
    start();
    auto client = this->client();
    client.sendRaw("POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    auto interim = client.readResponse();
    ASSERT_TRUE(interim.has_value());
    EXPECT_EQ(interim->status, 100);
    // The body is held back until the interim 100 has been read; the same connection then carries
    // the final answer.
    client.sendRaw("hello");
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
}

TEST_F(ServerFixture, RefusesAnOversizedExpectContinueWithoutInvitingTheBody) {
    router.post("/upload", [](Request&) { return Response::text(200, "no"); });
    start();
    auto client = this->client();
    client.sendRaw(
        "POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 52428801\r\n\r\n");
    // This reads the first answer on the connection, so an interim 100 sent ahead of the refusal
    // would fail the status check below.
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 413);
}

}  // namespace
}  // namespace auralcrate::http
