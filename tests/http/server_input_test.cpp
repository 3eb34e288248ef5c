// What the server does with requests it cannot take as they are.
#include <string>

#include "server_fixture.h"

namespace auralcrate::http {
namespace {

// One request the server must refuse, with the state in which it must leave the connection.
struct BadCase {
    const char* name;
    // A std::string and not a C string, because one case carries a NUL in its request target,
    // where a C string would end.
    std::string bytes;
    int status;
    bool closes;             // the connection cannot be reused after this request
    bool halfClose = false;  // the client ends its sending side after the bytes
};

// The fixture adds nothing but the parameter; the routes are registered in the test body, before
// start().
class BadInput : public ServerFixture, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, AnswersAClearClientErrorAndClosesWhenItMust) {
    router.get("/x", [](Request&) { return Response::text(200, "ok"); });
    // The route accepts POST, so a 400 for one of the body cases comes from the request's form and
    // not from a path or method that has no handler.
    router.post("/x", [](Request& r) { return Response::text(200, r.body); });
    start();
    const BadCase& c = GetParam();
    auto client = this->client();
    ASSERT_TRUE(client.sendRaw(c.bytes));
    // Ending only the sending side tells the server that no more bytes will come, while the client
    // can still read the answer. Without it a cut request would look merely slow, and the server
    // would wait for the rest.
    if (c.halfClose) client.shutdownSend();
    auto response = client.readResponse();
    ASSERT_TRUE(response.has_value()) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=utf-8") << c.name;
    if (c.closes) {
        // Here the server can no longer tell where the next request would begin, or the client has
        // stopped sending, so the connection must end after the answer.
        EXPECT_TRUE(client.waitForClose()) << c.name;
    } else {
        // The same connection still serves the next request.
        ASSERT_TRUE(client.sendRaw("GET /x HTTP/1.1\r\nHost: x\r\n\r\n"));
        auto next = client.readResponse();
        ASSERT_TRUE(next.has_value()) << c.name;
        EXPECT_EQ(next->status, 200) << c.name;
    }
}

// The last six cases are well framed and only their target is bad, so the end of the request is
// known and the connection can go on. The fourteen before them break the request line, the headers
// or the body's framing, or are cut short, and must close.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    ::testing::Values(
        BadCase{"garbage line", "GARBAGE\r\n\r\n", 400, true},
        BadCase{"no version", "GET /x\r\n\r\n", 400, true},
        BadCase{"bad version", "GET /x HTTP/x.y\r\n\r\n", 400, true},
        BadCase{"space in target", "GET /a b HTTP/1.1\r\nHost: x\r\n\r\n", 400, true},
        BadCase{"raw NUL in target",
                std::string("GET /a") + std::string(1, '\0') + "b HTTP/1.1\r\nHost: x\r\n\r\n", 400, true},
        BadCase{"header without colon", "GET /x HTTP/1.1\r\nHost x\r\n\r\n", 400, true},
        BadCase{"bare line feeds", "GET /x HTTP/1.1\nHost: x\n\n", 400, true},
        BadCase{"letters as length", "POST /x HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400, true},
        BadCase{"negative length", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, true},
        BadCase{"conflicting lengths",
                "POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", 400, true},
        BadCase{"length and chunked",
                "POST /x HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: "
                "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
                400, true},
        BadCase{"bad chunk size",
                "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", 400, true},
        BadCase{"truncated body", "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nhalf", 400, true, true},
        BadCase{"truncated head", "GET /x HTTP/1.1\r\nHost: x\r\n", 400, true, true},
        BadCase{"broken escape", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
        BadCase{"cut escape", "GET /a%4 HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
        BadCase{"escaped NUL", "GET /a%00b HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
        BadCase{"escaped invalid UTF-8", "GET /a%FF HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
        BadCase{"raw invalid UTF-8", "GET /a\xff HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
        BadCase{"not a path", "GET x HTTP/1.1\r\nHost: x\r\n\r\n", 400, false}),
    [](const auto& info) {
        // GoogleTest wants test names of letters, digits and underscores, so "escaped invalid
        // UTF-8" becomes "escaped_invalid_UTF_8". Two case names must not become equal this way,
        // since names in a suite have to be unique.
        std::string name = info.param.name;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(ServerFixture, ServesPipelinedRequestsInOrderOnOneConnection) {
    router.get("/n/:n", [](Request& r) { return Response::text(200, "n=" + r.param("n")); });
    router.post("/echo", [](Request& r) { return Response::text(200, r.body); });
    start();
    auto client = this->client();
    // All three requests go out before any answer is read. The server must take exactly the four
    // announced body bytes, or the remainder would be read as the start of the next request.
    ASSERT_TRUE(
        client.sendRaw("GET /n/1 HTTP/1.1\r\nHost: x\r\n\r\n"
                       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody"
                       "\r\n"  // a stray line break between requests is tolerated
                       "GET /n/3 HTTP/1.1\r\nHost: x\r\n\r\n"));
    for (const char* expected : {"n=1", "body", "n=3"}) {
        auto response = client.readResponse();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->body, expected);
    }
}

TEST_F(ServerFixture, ClosesAfterConnectionCloseAndAfterHttp10) {
    router.get("/x", [](Request&) { return Response::text(200, "ok"); });
    start();
    // HTTP/1.1 keeps a connection by default, so the first request has to ask for the close;
    // HTTP/1.0 closes by default, so the second needs no header.
    for (const char* request :
         {"GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "GET /x HTTP/1.0\r\n\r\n"}) {
        auto client = this->client();
        ASSERT_TRUE(client.sendRaw(request));
        auto response = client.readResponse();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->body, "ok");
        EXPECT_EQ(response->header("Connection"), "close");
        EXPECT_TRUE(client.waitForClose());
    }
    // An HTTP/1.0 client that asks to keep the connection gets it.
    auto client = this->client();
    // Both requests are sent at once, and the second can be answered only if the first left the
    // connection open. The second does not ask to keep it.
    ASSERT_TRUE(client.sendRaw("GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /x HTTP/1.0\r\n\r\n"));
    auto first = client.readResponse();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->header("Connection"), "keep-alive");
    auto second = client.readResponse();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->body, "ok");
}

TEST_F(ServerFixture, AClientThatLeavesFreesItsThread) {
    router.get("/x", [](Request&) { return Response::text(200, "ok"); });
    start();
    {
        // Three connections in different states: one that has sent nothing, one kept alive after
        // an answer, and one stopped in the middle of a header name.
        auto idle = this->client();
        ASSERT_TRUE(idle.connect());
        auto used = this->client();
        EXPECT_EQ(used.get("/x").status, 200);
        auto partial = this->client();
        ASSERT_TRUE(partial.sendRaw("GET /x HTTP/1.1\r\nHo"));
        // connect() can succeed before the server has accepted the connection, so the count is
        // polled until it reaches three. Checking for the end without this could pass before the
        // server had counted them all.
        for (int i = 0; i < 5000 && ServerProbe::openConnections(*server_) < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(ServerProbe::openConnections(*server_), 3u);
    }  // all three close here
    EXPECT_TRUE(connectionsEnd());
}

TEST_F(ServerFixture, AHandlerExceptionAnswers500WithItsText) {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    router.get("/boom", [](Request&) -> Response { throw std::runtime_error("it broke"); });
    start();
    auto client = this->client();
    auto response = client.get("/boom");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "it broke");
    // The same client is answered after the exception, so the failure did not harm the server. The
    // path comes back with its angle brackets escaped, so it cannot act as markup.
    EXPECT_EQ(client.get("/missing/<x>").body, "Cannot GET /missing/&lt;x&gt;");
}

TEST_F(ServerFixture, TakesTheClientAddressFromATrustedProxyOnly) {
    router.get("/who", [](Request& r) {
        return Response::text(
            200, r.peerAddress + "|" + r.clientAddress + "|" + (r.secureViaProxy ? "https" : "-"));
    });
    start();
    auto client = this->client();
    client.setForwardedFor("198.51.100.1, 203.0.113.7");
    // The peer is the loopback address, which the default options trust. Of the two forwarded
    // addresses the last one is taken, as it is the one added by the nearest proxy; earlier
    // entries may have been written by the client itself.
    EXPECT_EQ(client.get("/who", {{"X-Forwarded-Proto", "https"}}).body, "127.0.0.1|203.0.113.7|https");
    client.setForwardedFor("");
    // With nothing forwarded by a trusted peer, clientAddress stays empty and does not fall back
    // to the peer's address.
    EXPECT_EQ(client.get("/who").body, "127.0.0.1||-");
}

TEST_F(ServerFixture, IgnoresForwardingHeadersWhenThePeerIsNotTrusted) {
    router.get("/who", [](Request& r) { return Response::text(200, r.clientAddress); });
    ServerOptions options;
    // An empty list trusts nobody, not even loopback, so the forwarded address is ignored and
    // clientAddress is the peer's own.
    options.trustedProxies = {};
    start(options);
    auto client = this->client();
    client.setForwardedFor("198.51.100.1");
    EXPECT_EQ(client.get("/who").body, "127.0.0.1");
}

}  // namespace
}  // namespace auralcrate::http
