#include "http/http_date.h"

#include <gtest/gtest.h>

namespace auralcrate::http {
namespace {

constexpr std::int64_t kExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDateTest, FormatsImfFixdate) {
    EXPECT_EQ(formatHttpDate(kExample), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(HttpDateTest, ReadsTheThreeForms) {
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), kExample);
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), kExample);
    EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), kExample);
    EXPECT_EQ(parseHttpDate(formatHttpDate(1700000000)), 1700000000);
}

TEST(HttpDateTest, RefusesGarbage) {
    for (const char* text : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
                             "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                             "Sun, 06 Nov 1994 08:49:37 GMT extra", "1700000000"}) {
        EXPECT_FALSE(parseHttpDate(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace auralcrate::http
