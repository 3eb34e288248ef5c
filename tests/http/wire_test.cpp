/*
 * Feeds in-memory strings and headers to the HTTP wire helpers and compares the results exactly,
 * with no socket involved. The proxy tests share one list of trusted peers and show that forwarded
 * headers count only when the direct peer is on it. The others follow a message through its
 * stages: finding the end of the request head within a byte limit, splitting the target into path
 * and query, and writing the response head.
 */
#include "http/wire.h"

#include <gtest/gtest.h>

namespace auralcrate::http::wire {
namespace {

const std::vector<std::string> kTrusted{"127.0.0.1", "::1"};

// An empty client means the address is unknown: a trusted peer that sends no forwarding header
// yields "", not the proxy's own address.
struct AddressCase {
    std::string peer;
    std::vector<std::string> forwardedFor;  // one entry per header field
    std::string client;
};

class ClientAddress : public ::testing::TestWithParam<AddressCase> {};

// Uses add for each entry so that repeated fields stay separate. With "first" and "second, last",
// the last field is taken, then the part after its last comma, trimmed to "last".
TEST_P(ClientAddress, FollowsTheTrustedProxyRules) {
    Headers headers;
    for (const auto& value : GetParam().forwardedFor) headers.add("X-Forwarded-For", value);
    EXPECT_EQ(clientAddress(GetParam().peer, headers, kTrusted), GetParam().client);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClientAddress,
    ::testing::Values(AddressCase{"203.0.113.9", {}, "203.0.113.9"},                     // not a proxy
                      AddressCase{"203.0.113.9", {"1.2.3.4"}, "203.0.113.9"},            // header ignored
                      AddressCase{"127.0.0.1", {}, ""},                                  // proxy, no header
                      AddressCase{"127.0.0.1", {"1.2.3.4"}, "1.2.3.4"},                  // one entry: whole
                      AddressCase{"::1", {" 1.2.3.4 "}, "1.2.3.4"},                      // trimmed
                      AddressCase{"127.0.0.1", {"spoofed, 9.9.9.9"}, "9.9.9.9"},         // right-most
                      AddressCase{"127.0.0.1", {"a,b ,  c\t"}, "c"},                     //
                      AddressCase{"127.0.0.1", {"first", "second, last"}, "last"},       // last field
                      AddressCase{"127.0.0.1", {"not-an-address"}, "not-an-address"}));  // not validated

// The upper-case value shows that the scheme is compared without regard to case.
TEST(SecureViaProxy, OnlyATrustedProxySayingHttps) {
    Headers https;
    https.add("X-Forwarded-Proto", "HTTPS");
    Headers http;
    http.add("X-Forwarded-Proto", "http");
    EXPECT_TRUE(secureViaProxy("127.0.0.1", https, kTrusted));
    EXPECT_FALSE(secureViaProxy("127.0.0.1", http, kTrusted));
    EXPECT_FALSE(secureViaProxy("127.0.0.1", Headers{}, kTrusted));
    EXPECT_FALSE(secureViaProxy("203.0.113.9", https, kTrusted));
}

TEST(ScanRequestHead, CountsTheWholeHeadAgainstTheLimit) {
    EXPECT_EQ(scanRequestHead("GET / HTTP/1.1\r\n", 4096), HeadState::NeedMore);
    EXPECT_EQ(scanRequestHead("GET / HTTP/1.1\r\n\r\nbody", 4096), HeadState::Complete);
    // This head is 33 bytes: 16 for the request line, 13 for the X field and 4 for the closing
    // line breaks. A limit of 33 accepts it and 32 gives TooLarge, while its first 32 bytes under
    // a limit of 33 still need more.
    std::string head = "GET / HTTP/1.1\r\nX: " + std::string(10, 'a') + "\r\n\r\n";
    EXPECT_EQ(scanRequestHead(head, head.size()), HeadState::Complete);
    EXPECT_EQ(scanRequestHead(head, head.size() - 1), HeadState::TooLarge);
    EXPECT_EQ(scanRequestHead(head.substr(0, head.size() - 1), head.size()), HeadState::NeedMore);
    // Counts bytes, so two CRLF pairs give 4.
    EXPECT_EQ(leadingLineBreaks("\r\n\r\nGET"), 4u);
}

// Only path is percent-decoded; rawPath keeps %2F, so an encoded slash can still be told from a
// separator. An absolute target loses its scheme and host, and an empty path becomes "/".
TEST(ApplyTarget, SplitsPathAndQuery) {
    Request request;
    ASSERT_TRUE(applyTarget("/api/albums/AC%2FDC?x=1&y=%20", request));
    EXPECT_EQ(request.rawPath, "/api/albums/AC%2FDC");
    EXPECT_EQ(request.path, "/api/albums/AC/DC");
    EXPECT_EQ(request.rawQuery, "x=1&y=%20");
    Request absolute;
    ASSERT_TRUE(applyTarget("http://example.com/a/b?c", absolute));
    EXPECT_EQ(absolute.rawPath, "/a/b");
    EXPECT_EQ(absolute.rawQuery, "c");
    Request bare;
    ASSERT_TRUE(applyTarget("http://example.com", bare));
    EXPECT_EQ(bare.path, "/");
    Request star;
    EXPECT_FALSE(applyTarget("*", star));
}

TEST(FormatResponseHead, OwnsTheFramingHeaders) {
    Response response = Response::text(200, "hi");
    // The framing's length of 2 must replace this value, not appear beside it.
    response.setHeader("Content-Length", "999");
    // CR and LF are removed from the value, so the rest stays on the X-Evil line instead of
    // starting a new header.
    response.setHeader("X-Evil", "a\r\nInjected: yes");
    Framing framing;
    framing.length = 2;
    framing.close = true;
    std::string head = formatResponseHead(response, "OK", framing, "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(head,
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "X-Evil: aInjected: yes\r\n"
              "Date: Thu, 01 Jan 1970 00:00:00 GMT\r\n"
              "Content-Length: 2\r\n"
              "Connection: close\r\n\r\n");
}

}  // namespace
}  // namespace auralcrate::http::wire
