/*
 * Checks how a Range header and a file size turn into a decision: send the whole file, send one
 * part, or refuse. A table drives decideRange through absent, bounded, open-ended, suffix,
 * malformed and oversized ranges, and a separate test feeds it a very long list. Only an absent or
 * blank header gives the whole file; a header that cannot be read is refused, not ignored.
 */
#include "http/byte_range.h"

#include <gtest/gtest.h>

#include <string>

namespace auralcrate::http {
namespace {

// Start and length count only when the outcome is Partial; the other rows fill them with zeros
// that are not compared.
struct RangeCase {
    std::string header;
    std::int64_t size;
    RangeOutcome outcome;
    std::int64_t start;
    std::int64_t length;
};

class DecideRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DecideRangeTest, AnswersTheRangeAsked) {
    const RangeCase& c = GetParam();
    const RangeDecision d = decideRange(c.header, c.size);
    // Stops here on a wrong outcome, since the range would then mean nothing.
    ASSERT_EQ(d.outcome, c.outcome) << "Range: " << c.header;
    if (c.outcome == RangeOutcome::Partial) {
        EXPECT_EQ(d.range.start, c.start) << c.header;
        EXPECT_EQ(d.range.length, c.length) << c.header;
    }
}

constexpr auto kWhole = RangeOutcome::Whole;
constexpr auto kPart = RangeOutcome::Partial;
constexpr auto kRefuse = RangeOutcome::Unsatisfiable;

// The last byte is inclusive and is cut to the file: 50-1000 of 100 bytes ends at 99, so the
// length is 50. A suffix counts from the end: -10 starts at 90, and -500 is longer than the file
// and gives all of it. A start equal to the size, 100 of 100, is already past the end.
INSTANTIATE_TEST_SUITE_P(
    Table, DecideRangeTest,
    ::testing::Values(
        // absent
        RangeCase{"", 100, kWhole, 0, 0}, RangeCase{"   ", 100, kWhole, 0, 0},
        // first-last
        RangeCase{"bytes=0-1", 100, kPart, 0, 2}, RangeCase{"bytes=10-19", 100, kPart, 10, 10},
        RangeCase{"bytes=99-99", 100, kPart, 99, 1}, RangeCase{"bytes=50-1000", 100, kPart, 50, 50},
        RangeCase{"Bytes = 0-1 ", 100, kPart, 0, 2},
        // open end
        RangeCase{"bytes=0-", 100, kPart, 0, 100}, RangeCase{"bytes=40-", 100, kPart, 40, 60},
        // suffix
        RangeCase{"bytes=-10", 100, kPart, 90, 10}, RangeCase{"bytes=-100", 100, kPart, 0, 100},
        RangeCase{"bytes=-500", 100, kPart, 0, 100},
        // past the end
        RangeCase{"bytes=100-", 100, kRefuse, 0, 0}, RangeCase{"bytes=100-200", 100, kRefuse, 0, 0},
        RangeCase{"bytes=0-0", 0, kRefuse, 0, 0}, RangeCase{"bytes=-5", 0, kRefuse, 0, 0},
        RangeCase{"bytes=-0", 100, kRefuse, 0, 0},
        // malformed
        RangeCase{"bytes=5-3", 100, kRefuse, 0, 0}, RangeCase{"bytes=abc", 100, kRefuse, 0, 0},
        RangeCase{"bytes=", 100, kRefuse, 0, 0}, RangeCase{"bytes=-", 100, kRefuse, 0, 0},
        RangeCase{"bytes 0-1", 100, kRefuse, 0, 0}, RangeCase{"items=0-1", 100, kRefuse, 0, 0},
        RangeCase{"bytes=1-2-3", 100, kRefuse, 0, 0}, RangeCase{"bytes=+1-2", 100, kRefuse, 0, 0},
        RangeCase{"bytes=0x10-", 100, kRefuse, 0, 0}, RangeCase{"bytes=--5", 100, kRefuse, 0, 0},
        // several ranges are not served
        RangeCase{"bytes=0-1,5-6", 100, kRefuse, 0, 0}, RangeCase{"bytes=0-1,", 100, kRefuse, 0, 0},
        // numbers beyond 64 bits saturate and keep their meaning
        RangeCase{"bytes=0-99999999999999999999999", 100, kPart, 0, 100},
        RangeCase{"bytes=99999999999999999999999-", 100, kRefuse, 0, 0},
        RangeCase{"bytes=-99999999999999999999999", 100, kPart, 0, 100}));

// Each of the 2000 ranges would fit the 1 MiB size by itself, so the refusal comes from there
// being more than one.
TEST(DecideRangeTest, ManyRangesAreRefusedWithoutWork) {
    std::string header = "bytes=0-0";
    for (int i = 1; i < 2000; ++i) header += "," + std::to_string(i) + "-" + std::to_string(i);
    EXPECT_EQ(decideRange(header, 1 << 20).outcome, RangeOutcome::Unsatisfiable);
}

}  // namespace
}  // namespace auralcrate::http
