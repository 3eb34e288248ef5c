/*
 * Checks the conversion between seconds since 1970 and HTTP dates in both directions. Formatting
 * writes one fixed form and gives an empty text for times it can't express, while parsing accepts
 * three forms and gives no value for anything else. A round trip ties the two together.
 */
#include "http/http_date.h"

#include <gtest/gtest.h>

#include <limits>

namespace auralcrate::http {
namespace {

constexpr std::int64_t kExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDateTest, FormatsImfFixdate) {
    EXPECT_EQ(formatHttpDate(kExample), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(HttpDateTest, FormatsOnlyFourDigitYears) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // The range runs from 0 to the last second of year 9999; one second beyond either end gives an
    // empty text. The extreme 64-bit values must do the same without overflowing on the way.
    for (const Case& c : {
             Case{0, "Thu, 01 Jan 1970 00:00:00 GMT"},
             Case{951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
             Case{253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
             Case{253402300800, ""},
             Case{-1, ""},
             Case{67768036191676799, ""},
             Case{std::numeric_limits<std::int64_t>::max(), ""},
             Case{std::numeric_limits<std::int64_t>::min(), ""},
         }) {
        EXPECT_EQ(formatHttpDate(c.seconds), c.text) << c.seconds;
    }
}

TEST(HttpDateTest, FormattedDatesReadBack) {
    // 68169600 falls on 29 February 1972 and 4102444799 is the last second of 2099.
    for (std::int64_t seconds : {std::int64_t{1}, std::int64_t{68169600}, std::int64_t{1700000000},
                                 std::int64_t{4102444799}, std::int64_t{253402300799}}) {
        EXPECT_EQ(parseHttpDate(formatHttpDate(seconds)), seconds) << seconds;
    }
}

TEST(HttpDateTest, ReadsTheThreeForms) {
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), kExample);
    // This form has a two-digit year, and 94 must be read as 1994.
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), kExample);
    // Here a day below ten is padded with a blank, and no zone is named.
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
