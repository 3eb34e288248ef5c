/*
 * Checks how a whole number is read from a request's raw query, in the default mode and in the
 * kDigitsSaturating mode. Each mode has a table of queries that one parameterized test feeds to
 * parseIntQuery, always asking for "limit" with the default 42. An expected 42 therefore means
 * that the value was missing or refused.
 */
#include "api/query_params.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace auralcrate::api {
namespace {

struct IntCase {
    std::string query;
    std::int64_t expected;
};

class ParseIntQuery : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseIntQuery, TakesATrimmedIntegerOrTheDefault) {
    http::Request request;
    request.rawQuery = GetParam().query;
    EXPECT_EQ(parseIntQuery(request, "limit", 42), GetParam().expected) << GetParam().query;
}

// A bare "+" in a query decodes to a space, so "+15+" is a padded 15, while "%2B" is a real plus
// sign. One sign is allowed, two are not. The largest 64-bit value is read exactly; one more gives
// the default.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseIntQuery,
    ::testing::Values(IntCase{"limit=15", 15}, IntCase{"limit=%20%2015%20", 15}, IntCase{"limit=+15+", 15},
                      IntCase{"limit=%09-3%0A", -3}, IntCase{"limit=%C2%A07%E3%80%80", 7},
                      IntCase{"limit=%2B8", 8}, IntCase{"limit=3.5", 42}, IntCase{"limit=abc", 42},
                      IntCase{"limit=", 42}, IntCase{"limit=%20", 42}, IntCase{"other=1", 42},
                      IntCase{"limit=1e3", 42}, IntCase{"limit=%2B-3", 42}, IntCase{"limit=--3", 42},
                      IntCase{"limit=-", 42}, IntCase{"limit=9223372036854775807", 9223372036854775807},
                      IntCase{"limit=9223372036854775808", 42}, IntCase{"limit=1%202", 42}));

struct DigitsCase {
    std::string query;
    std::int64_t expected;
};

class ParseDigitsSaturating : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(ParseDigitsSaturating, TakesBareDigitsAndSaturatesOverlongOnes) {
    http::Request request;
    request.rawQuery = GetParam().query;
    EXPECT_EQ(parseIntQuery(request, "limit", 42, kDigitsSaturating), GetParam().expected)
        << GetParam().query;
}

// Here surrounding spaces are refused, and a number too large for 64 bits becomes the nearest
// limit instead of the default. The whole text must still be a number: a trailing "x" after the
// overlong digits gives 42.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseDigitsSaturating,
    ::testing::Values(DigitsCase{"limit=15", 15}, DigitsCase{"limit=%2B8", 8}, DigitsCase{"limit=-3", -3},
                      DigitsCase{"limit=%2015", 42}, DigitsCase{"limit=15%20", 42}, DigitsCase{"limit=", 42},
                      DigitsCase{"limit=%2B-3", 42}, DigitsCase{"limit=-", 42}, DigitsCase{"limit=1e3", 42},
                      DigitsCase{"limit=99999999999999999999", std::numeric_limits<std::int64_t>::max()},
                      DigitsCase{"limit=-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
                      DigitsCase{"limit=99999999999999999999x", 42}));

}  // namespace
}  // namespace auralcrate::api
