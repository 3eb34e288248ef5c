// The floor rate: a grace, then bytes that keep coming; a fast start earns
// a window of credit, no more.
#include "http/floor_rate.h"

#include <gtest/gtest.h>

namespace auralcrate::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// At 1000 bytes per second each byte is worth one millisecond, which makes the deadlines below
// easy to work out.
const FloorRate kRate{.bytesPerSecond = 1000, .grace = seconds(10), .window = seconds(10)};
const FloorPace::Clock::time_point kStart{seconds(1000)};

struct PaceCase {
    const char* name;
    // Listed in the order of arrival, as they are fed to the pace one after another.
    std::vector<std::pair<milliseconds, std::uint64_t>> arrivals;  // after the start, bytes
    milliseconds deadline;                                         // after the start
};

class Pace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Pace, EndsWhenTheRecentBytesFallBehind) {
    const PaceCase& c = GetParam();
    FloorPace pace(kRate, kStart);
    for (const auto& [at, bytes] : c.arrivals) pace.arrived(bytes, kStart + at);
    EXPECT_EQ(pace.deadline(), kStart + c.deadline) << c.name;
}

// Bytes extend the deadline by their share: 2000 bytes move it from 10 to 12 seconds. Credit ends
// one window after the grace or after the latest bytes, whichever is later: 9 MiB at second 1
// reach only 20, and another 1 MiB at second 15 reaches 25. A single byte at 15 adds one
// millisecond to the 20 already earned. Bytes that come after the deadline count from their
// arrival, so 1000 at second 12 give 13.
INSTANTIATE_TEST_SUITE_P(
    Table, Pace,
    ::testing::Values(PaceCase{"nothingEndsAfterTheGrace", {}, seconds(10)},
                      PaceCase{"eachBytePaysItsShareOfASecond", {{milliseconds(500), 2000}}, seconds(12)},
                      PaceCase{"aFastStartEarnsOneWindowNotHours", {{seconds(1), 9u << 20}}, seconds(20)},
                      PaceCase{"theCreditReachesAWindowPastTheLatestBytes",
                               {{seconds(1), 9u << 20}, {seconds(15), 1u << 20}},
                               seconds(25)},
                      PaceCase{"aByteAfterAFastStartBuysOnlyItsOwnShare",
                               {{seconds(1), 9u << 20}, {seconds(15), 1}},
                               milliseconds(20'001)},
                      PaceCase{"keepingToTheRateGoesOn",
                               {{seconds(10), 1000}, {seconds(11), 1000}, {seconds(12), 1000}},
                               seconds(13)},
                      PaceCase{"lateBytesPayFromWhenTheyCame", {{seconds(12), 1000}}, seconds(13)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace auralcrate::http
