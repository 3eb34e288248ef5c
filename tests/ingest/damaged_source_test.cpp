// When a transcode counts as evidence of a damaged source.
#include "ingest/damaged_source.h"

#include <gtest/gtest.h>

#include <string>

namespace auralcrate::ingest {
namespace {

struct DamageCase {
    const char* name;
    std::string output;
    std::optional<std::int64_t> declaredMs;
    std::optional<std::int64_t> writtenMs;
    bool damaged;
};

constexpr const char* kCleanRun =
    "Stream mapping:\n  Stream #0:0 -> #0:0 (flac (native) -> opus (libopus))\n"
    "size=      18kB time=00:00:30.00 bitrate= 151.4kbits/s speed=10.3x\n";
constexpr const char* kDecodeError =
    "[flac @ 0x563a6f965f40] invalid residual\n[flac @ 0x563a6f965f40] decode_frame() failed\n"
    "Error while decoding stream #0:0: Invalid data found when processing input\n";

class DamagedSourceTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSourceTest, JudgesTheTranscode) {
    const auto& c = GetParam();
    EXPECT_EQ(looksDamaged({c.output, c.declaredMs, c.writtenMs}), c.damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Evidence, DamagedSourceTest,
    ::testing::Values(DamageCase{"Clean", kCleanRun, 30000, 30006, false},
                      DamageCase{"DecodingErrors", kDecodeError, 30000, 30006, true},
                      DamageCase{"DecodingErrorsWithoutLengths", kDecodeError, std::nullopt, std::nullopt,
                                 true},
                      DamageCase{"CutToASecond", kCleanRun, 30000, 946, true},
                      DamageCase{"EmptyOutput", kCleanRun, 30000, 0, true},
                      DamageCase{"PaddingAndRounding", kCleanRun, 30000, 29700, false},
                      // Short files: a tenth is not enough, half a second must be missing too.
                      DamageCase{"ShortFileSlightlyShort", kCleanRun, 1000, 700, false},
                      DamageCase{"ShortFileHalfMissing", kCleanRun, 1200, 600, true},
                      DamageCase{"LongFileMinuteShort", kCleanRun, 600000, 545000, false},
                      DamageCase{"LongFileCut", kCleanRun, 600000, 520000, true},
                      DamageCase{"NoDeclaredLength", kCleanRun, std::nullopt, 100, false},
                      DamageCase{"OutputUnreadable", kCleanRun, 30000, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace auralcrate::ingest
