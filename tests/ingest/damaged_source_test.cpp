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
    TranscodeVerdict verdict;
};

constexpr const char* kCleanRun =
    "Stream mapping:\n  Stream #0:0 -> #0:0 (flac (native) -> opus (libopus))\n"
    "size=      18kB time=00:00:30.00 bitrate= 151.4kbits/s speed=10.3x\n";
// What ffmpeg prints of a FLAC file cut to its first second.
constexpr const char* kInputEndedEarly =
    "Stream mapping:\n  Stream #0:0 -> #0:0 (flac (native) -> opus (libopus))\n"
    "size=      18kB time=00:00:00.95 bitrate= 151.4kbits/s speed= 107x    \n";
constexpr const char* kTenMinuteRun = "size=    9000kB time=00:10:00.00 bitrate= 120.0kbits/s\n";
constexpr const char* kHalfSecondRun = "size=       9kB time=00:00:00.60 bitrate= 120.0kbits/s\n";
constexpr const char* kDecodeError =
    "[flac @ 0x563a6f965f40] invalid residual\n[flac @ 0x563a6f965f40] decode_frame() failed\n"
    "Error while decoding stream #0:0: Invalid data found when processing input\n";

class DamagedSourceTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSourceTest, JudgesTheTranscode) {
    const auto& c = GetParam();
    EXPECT_EQ(judgeTranscode({c.output, c.declaredMs, c.writtenMs}), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Evidence, DamagedSourceTest,
    ::testing::Values(
        DamageCase{"Clean", kCleanRun, 30000, 30006, TranscodeVerdict::Whole},
        DamageCase{"DecodingErrors", kDecodeError, 30000, 30006, TranscodeVerdict::Damaged},
        DamageCase{"DecodingErrorsWithoutLengths", kDecodeError, std::nullopt, std::nullopt,
                   TranscodeVerdict::Damaged},
        DamageCase{"InputCutToASecond", kInputEndedEarly, 30000, 946, TranscodeVerdict::Damaged},
        // ffmpeg says it encoded the whole source, or says nothing: the write was cut.
        DamageCase{"OutputCutToASecond", kCleanRun, 30000, 946, TranscodeVerdict::Unfinished},
        DamageCase{"OutputCutWithoutAReport", "", 3000, 1000, TranscodeVerdict::Unfinished},
        DamageCase{"EmptyOutput", kCleanRun, 30000, 0, TranscodeVerdict::Unfinished},
        DamageCase{"PaddingAndRounding", kCleanRun, 30000, 29700, TranscodeVerdict::Whole},
        // Short files: a tenth is not enough, half a second must be missing too.
        DamageCase{"ShortFileSlightlyShort", kCleanRun, 1000, 700, TranscodeVerdict::Whole},
        DamageCase{"ShortFileHalfMissing", kHalfSecondRun, 1200, 600, TranscodeVerdict::Damaged},
        DamageCase{"LongFileMinuteShort", kTenMinuteRun, 600000, 545000, TranscodeVerdict::Whole},
        DamageCase{"LongFileCut", kTenMinuteRun, 600000, 520000, TranscodeVerdict::Unfinished},
        DamageCase{"NoDeclaredLength", kCleanRun, std::nullopt, 100, TranscodeVerdict::Whole},
        DamageCase{"OutputUnreadable", kCleanRun, 30000, std::nullopt, TranscodeVerdict::Whole}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace auralcrate::ingest
