/*
 * Checks the escaping of text for URLs and the test for web addresses. Query strings and form
 * bodies share one escaping, where a space becomes a plus sign, while path segments use %20.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace auralcrate::net {
namespace {

TEST(Url, QueryEscapeIsFormEscaping) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Escaping works on UTF-8 bytes, so é becomes the two escapes %C3%A9. A literal plus has to
    // become %2B, or it would be read back as a space.
    for (const Case& c : {Case{"a b+c&d/é", "a+b%2Bc%26d%2F%C3%A9"}, Case{"A-z_0.9~", "A-z_0.9~"},
                          Case{"track:x \"y\"", "track%3Ax+%22y%22"}, Case{"", ""}}) {
        EXPECT_EQ(queryEscape(c.in), c.out) << c.in;
    }
}

TEST(Url, PathSegmentEscapeKeepsTheTextInOneSegment) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A segment of one or two dots would be resolved as a step in the path, so its dots are
    // escaped. In ../x the escaped slash already keeps the text one segment.
    for (const Case& c :
         {Case{"5b11f4ce-a62d-471e-81fc-a69a8278c7da", "5b11f4ce-a62d-471e-81fc-a69a8278c7da"},
          Case{"../x", "..%2Fx"}, Case{"a/b?c#d", "a%2Fb%3Fc%23d"}, Case{"..", "%2E%2E"}, Case{".", "%2E"},
          Case{"a b", "a%20b"}, Case{"4Z8W4fKeB5YxbusRsdQVPb", "4Z8W4fKeB5YxbusRsdQVPb"}}) {
        EXPECT_EQ(pathSegmentEscape(c.in), c.out) << c.in;
    }
}

TEST(Url, FormEncodeSortsKeys) {
    EXPECT_EQ(formEncode({{"query", "a b"}, {"limit", "1"}, {"inc", "x+y"}, {"fmt", "json"}}),
              "fmt=json&inc=x%2By&limit=1&query=a+b");
    EXPECT_EQ(formEncode({}), "");
}

TEST(Url, OnlyHttpAndHttpsAreWebAddresses) {
    EXPECT_TRUE(isHttpAddress("https://i.scdn.co/image/1"));
    EXPECT_TRUE(isHttpAddress("HTTP://host/x"));
    EXPECT_FALSE(isHttpAddress("file:///etc/passwd"));
    EXPECT_FALSE(isHttpAddress("ftp://host/x"));
    EXPECT_FALSE(isHttpAddress("httpx://host"));
    EXPECT_FALSE(isHttpAddress(""));
}

}  // namespace
}  // namespace auralcrate::net
