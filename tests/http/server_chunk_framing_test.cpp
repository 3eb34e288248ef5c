// The framing of a chunked body (a chunk's size line, the trailer after the
// last chunk) has a head's limit, however its bytes arrive; past it the
// request is answered 400 and its connection freed, also when the parser
// could not even hold what came (a trailer field past 64 KiB).
#include <string>
#include <tuple>

#include "server_fixture.h"

namespace auralcrate::http {
namespace {

enum class Where { Trailer, SizeLine };

// A chunked body whose framing at `where` (from the end of the chunk data
// before it to the next chunk's data, or to the end of the body) takes
// exactly `bytes` bytes.
std::string chunkedWithFraming(Where where, std::size_t bytes) {
    if (where == Where::Trailer) {
        // "\r\n0\r\n" + "X-Pad: " + pad + "\r\n" + "\r\n"
        return "5\r\nabcde\r\n0\r\nX-Pad: " + std::string(bytes - 16, 'p') + "\r\n\r\n";
    }
    // "\r\n" + "3;x=" + pad + "\r\n"
    return "5\r\nabcde\r\n3;x=" + std::string(bytes - 8, 'v') + "\r\nfgh\r\n0\r\n\r\n";
}

using FramingCase = std::tuple<Where, std::size_t, std::size_t>;  // where, framing bytes, write size (0: one)

class ChunkFraming : public ServerFixture, public ::testing::WithParamInterface<FramingCase> {
protected:
    void SetUp() override {
        router.post("/upload", [](Request& request) {
            std::string_view body = request.body;
            return Response::text(200, std::to_string(body.size()) + ":" + std::string(body));
        });
    }
};

TEST_P(ChunkFraming, HasOneLimitWhateverTheWritesAndFreesItsConnectionPastIt) {
    const auto [where, bytes, piece] = GetParam();
    start();
    const std::string wire = "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             chunkedWithFraming(where, bytes);
    const bool fits = bytes <= kDefaultHeaderLimit;
    auto client = this->client();
    const bool sent = piece == 0 ? client.sendRaw(wire) : client.sendInPieces(wire, piece);
    if (fits) {
        ASSERT_TRUE(sent);  // past the limit the server may stop reading; its answer tells
    }
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value());
    if (fits) {
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, where == Where::Trailer ? "5:abcde" : "8:abcdefgh");
        // The connection goes on.
        EXPECT_EQ(client.request("POST", "/upload", "next").body, "4:next");
        client.close();
    } else {
        EXPECT_EQ(response->status, 400);
        EXPECT_EQ(response->header("Connection"), "close");
        EXPECT_TRUE(client.waitForClose());
    }
    // Nothing of the request is held once its client has gone.
    EXPECT_TRUE(connectionsEnd());
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkFraming,
                         ::testing::Combine(::testing::Values(Where::Trailer, Where::SizeLine),
                                            ::testing::Values(std::size_t{4096}, std::size_t{4097},
                                                              std::size_t{66000}),
                                            ::testing::Values(std::size_t{0}, std::size_t{1024})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Where::Trailer ? "trailer"
                                                                                          : "sizeLine") +
                                    std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) == 0 ? "InOneWrite" : "In1KiBWrites");
                         });

// Many refused trailers, one after another from one client: each one's
// connection goes once its client has closed, none waits for a time-out.
TEST_F(ChunkFraming, RefusedTrailersLeaveNoConnectionBehind) {
    start();
    const std::string wire = "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             chunkedWithFraming(Where::Trailer, 66000);
    for (int i = 0; i < 20; ++i) {
        auto client = this->client();
        (void)client.sendRaw(wire);
        auto response = client.readResponse();
        ASSERT_TRUE(response.has_value()) << i;
        EXPECT_EQ(response->status, 400) << i;
    }
    EXPECT_TRUE(connectionsEnd());
    // The server still answers.
    auto other = this->client();
    EXPECT_EQ(other.request("POST", "/upload", "ok").body, "2:ok");
}

}  // namespace
}  // namespace auralcrate::http
