// The argument lists, parsing and error texts of the audio tools, against a
// stub ffmpeg/ffprobe placed first on the search path.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

#include "media/audio.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/stub_program.h"

namespace auralcrate::media {
namespace {

using testsupport::installStub;
using testsupport::ScratchDir;
using testsupport::SearchPathGuard;
using testsupport::stubArguments;
using testsupport::StubBehaviour;
using Args = std::vector<std::string>;

// The folder is declared before the guard because the guard's initializer reads bin.path().
// Destruction runs the other way round, so the guard ends while the folder still exists. A stub
// installed in bin by a test is then found ahead of an installed program of the same name.
class AudioStubTest : public ::testing::Test {
protected:
    ScratchDir bin;
    SearchPathGuard path{bin.path()};
};

// Comparing the whole list pins the order as well as the values. A title with spaces, quotes and
// an equals sign arrives as one argument, with nothing escaped or split. The empty album still
// yields "album=", which tells ffmpeg to clear that tag instead of keeping the source's. The tags
// appear once for the file and once for its audio stream.
TEST_F(AudioStubTest, TranscodePassesTheExactArgumentList) {
    installStub(bin.path(), "ffmpeg", {});
    ASSERT_TRUE(transcodeToOpus("/in/a b.flac", "/out/x.opus", 96, "T=1 \"q\" 'r'", "Ärtist & Co", "").ok());
    EXPECT_EQ(stubArguments(bin.path(), "ffmpeg"), (Args{"-i",
                                                         "/in/a b.flac",
                                                         "-c:a",
                                                         "libopus",
                                                         "-b:a",
                                                         "96k",
                                                         "-vn",
                                                         "-metadata",
                                                         "title=T=1 \"q\" 'r'",
                                                         "-metadata",
                                                         "artist=Ärtist & Co",
                                                         "-metadata",
                                                         "album=",
                                                         "-metadata:s:a",
                                                         "title=T=1 \"q\" 'r'",
                                                         "-metadata:s:a",
                                                         "artist=Ärtist & Co",
                                                         "-metadata:s:a",
                                                         "album=",
                                                         "-y",
                                                         "/out/x.opus"}));
}

// A stand-in ffmpeg that leaves a one-second Opus file and prints what it is told.
struct UnfinishedCase {
    const char* name;
    // The stub sends this to stderr, where ffmpeg writes its progress and its errors.
    std::string printed;
    // Zero in the cases below, so the verdict has to come from the printed text and the file left
    // behind.
    int exitCode;
    bool accepted;
};

// Deriving from AudioStubTest gives each case a new stub folder and search path of its own.
class UnfinishedOutputTest : public AudioStubTest, public ::testing::WithParamInterface<UnfinishedCase> {};

// The file left behind lasts one second in each case, so what decides is whether the printed text
// names an error or reports another length than that.
TEST_P(UnfinishedOutputTest, AnOutputFfmpegDidNotFinishIsAFailureWhateverItsExitStatus) {
    const UnfinishedCase& c = GetParam();
    ScratchDir files;
    testsupport::makeTone(files.path() / "second.opus");
    // The four values are what goes to stdout, what goes to stderr, the exit status and a shell
    // command for the stub to run. The command copies the tone to "$last", which is the output
    // path because transcodeToOpus puts that at the end of its arguments. Single quotes keep the
    // scratch path one word for the shell.
    installStub(
        bin.path(), "ffmpeg",
        {"", c.printed, c.exitCode, "cp '" + (files.path() / "second.opus").string() + "' \"$last\""});
    const std::string target = (files.path() / "out.opus").string();
    // No source.flac is created: the stub does not open its input, so the name is enough.
    auto done = transcodeToOpusCaptured(files.file("source.flac"), target, 128, "t", "a", "b");
    // The message picks its side by ok(), since the value exists only on success and the error
    // only on failure.
    EXPECT_EQ(done.ok(), c.accepted) << (done.ok() ? *done : done.error().message);
}

// "Finished" reports 1.00 s for a file of one second and is accepted. "ShorterThanEncoded" reports
// 3.00 s for the same file and is refused with no error text at all, so the lengths alone must
// give it away. "DiskFullAtTheClose" is the reverse: it has no progress line, so only the error
// text can refuse it. The lambda turns the names into test names, so they must stay unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Stand_ins, UnfinishedOutputTest,
    ::testing::Values(UnfinishedCase{"Finished", "size=      18kB time=00:00:01.00 bitrate= 151.4kbits/s\n",
                                     0, true},
                      UnfinishedCase{"DiskFullAtTheTrailer",
                                     "size=      18kB time=00:00:03.00 bitrate= 151.4kbits/s\n"
                                     "Error writing trailer of out.opus: No space left on device\n",
                                     0, false},
                      UnfinishedCase{"DiskFullAtTheClose",
                                     "Error closing file out.opus: No space left on device\n", 0, false},
                      UnfinishedCase{"ShorterThanEncoded",
                                     "size=      18kB time=00:00:03.00 bitrate= 151.4kbits/s\n", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected values fit a ceiling of 256 kbps per channel. With one channel 320 is lowered to
// 256, while with two the ceiling is 512 and 320 stays. A rate under the ceiling is never raised,
// as 96 shows.
TEST(EncoderKbps, StaysWithinWhatTheEncoderTakesForTheChannels) {
    // A missing channel count and a count of zero are both treated as one channel, the lowest
    // ceiling: 300 with no count and 320 with zero both give 256.
    const std::vector<std::tuple<int, std::optional<int>, int>> cases = {{96, 1, 96},
                                                                         {320, 1, 256},
                                                                         {320, 2, 320},
                                                                         {512, 2, 512},
                                                                         {512, 6, 512},
                                                                         {300, std::nullopt, 256},
                                                                         {128, std::nullopt, 128},
                                                                         {320, 0, 256}};
    // The -1 in the message stands for a missing count, so that such a failure can be told from
    // the case with zero channels.
    for (const auto& [kbps, channels, expected] : cases)
        EXPECT_EQ(encoderKbps(kbps, channels), expected) << kbps << " kbps, " << channels.value_or(-1);
}

TEST(ReportedEncodedMs, ReadsTheLastProgressLine) {
    // ffmpeg ends a progress update with a carriage return to overwrite it on a terminal, so two
    // updates can share one line of text and the later must win. 01:02:03.45 is 3600 + 120 + 3 =
    // 3723 seconds, and the fraction .45 is 450 milliseconds, not 45.
    EXPECT_EQ(
        reportedEncodedMs("size= 1kB time=00:00:00.09 bitrate=1\rsize= 9kB time=01:02:03.45 bitrate=2\n"),
        (std::int64_t{3723} * 1000 + 450));
    // Without a readable time the result is empty, not zero, so an unknown length cannot pass for
    // an empty encoding.
    EXPECT_EQ(reportedEncodedMs("no progress here"), std::nullopt);
    EXPECT_EQ(reportedEncodedMs("size= 1kB time=N/A bitrate=N/A"), std::nullopt);
}

// ffmpeg would take "-i.mp3" for an option and "concat:" for a protocol. A leading "./" makes both
// plain file names.
TEST_F(AudioStubTest, RelativePathsAlwaysStartWithAFolder) {
    installStub(bin.path(), "ffmpeg", {});
    // The printed 12 lets getDuration succeed, so the test can go on to the recorded arguments.
    installStub(bin.path(), "ffprobe", {"12\n", "", 0, ""});
    ASSERT_TRUE(transcodeToOpus("-i.mp3", "concat:a|b.opus", 128, "t", "a", "b").ok());
    Args args = stubArguments(bin.path(), "ffmpeg");
    // Two for the input, five for codec, bit rate and -vn, twelve for the tags, then -y and the
    // output make 21. The size is asserted first because the next lines index up to 20.
    ASSERT_EQ(args.size(), 21u);
    EXPECT_EQ(args[1], "./-i.mp3");
    EXPECT_EQ(args[20], "./concat:a|b.opus");

    // A path that already starts with "../" is passed on unchanged, even though its last part
    // begins with a dash.
    ASSERT_TRUE(getDuration("../up/-y").ok());
    EXPECT_EQ(stubArguments(bin.path(), "ffprobe").back(), "../up/-y");
    (void)analyzeLoudness("dir/song.opus");  // the stub prints no report; only the arguments matter
    // The record holds the latest run: it now shows the loudness call, not the transcode above.
    EXPECT_EQ(stubArguments(bin.path(), "ffmpeg")[1], "./dir/song.opus");
}

// The message joins three parts in a fixed order: the tool's prefix with the run error, then
// stdout, then stderr.
TEST_F(AudioStubTest, TranscodeFailureCarriesTheRunErrorAndAllOutput) {
    installStub(bin.path(), "ffmpeg", {"from stdout\n", "from stderr\n", 1, ""});
    auto status = transcodeToOpus("/in.mp3", "/out.opus", 128, "t", "a", "b");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "ffmpeg failed: exit status 1\nOutput: from stdout\nfrom stderr\n");
}

TEST_F(AudioStubTest, MissingProgramIsTheRunError) {
    // Replace leaves the empty bin folder as the whole search path, so installed programs cannot
    // be found either. This guard is nested in the fixture's and ends first, so the two undo their
    // changes in reverse order.
    SearchPathGuard nothingElse(bin.path(), SearchPathGuard::Mode::Replace);
    auto status = transcodeToOpus("/in.mp3", "/out.opus", 128, "t", "a", "b");
    ASSERT_FALSE(status.ok());
    // Nothing ran, so "Output: " is followed by nothing. getDuration below passes the run error on
    // without a prefix.
    EXPECT_EQ(status.error().message,
              "ffmpeg failed: exec: \"ffmpeg\": executable file not found in $PATH\nOutput: ");
    auto duration = getDuration("/x.opus");
    ASSERT_FALSE(duration.ok());
    EXPECT_EQ(duration.error().message, "exec: \"ffprobe\": executable file not found in $PATH");
}

struct DurationCase {
    std::string output;
    int exitCode;
    // Empty means that a failure is expected. The error text is compared only in that case.
    std::optional<std::int64_t> seconds;
    std::string error;
};

class DurationTest : public AudioStubTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(DurationTest, ReadsWholeSecondsOrReportsTheProblem) {
    const auto& c = GetParam();
    // The warning on stderr goes with every case. Were it mixed into stdout, "7\n" would no longer
    // parse as a number.
    installStub(bin.path(), "ffprobe", {c.output, "a warning on stderr\n", c.exitCode, ""});
    auto duration = getDuration("/music/song.opus");
    EXPECT_EQ(stubArguments(bin.path(), "ffprobe"),
              (Args{"-v", "error", "-show_entries", "format=duration", "-of",
                    "default=noprint_wrappers=1:nokey=1", "/music/song.opus"}));
    if (c.seconds) {
        ASSERT_TRUE(duration.ok()) << duration.error().message;
        EXPECT_EQ(*duration, *c.seconds);
    } else {
        ASSERT_FALSE(duration.ok());
        EXPECT_EQ(duration.error().message, c.error);
    }
}

// Fractions are cut, not rounded: 213.98 gives 213. Surrounding blanks and line ends are dropped,
// but text after the number is an error. "inf" parses as a number and is refused afterwards, as is
// -3.5, while -0.4 is cut to 0 and passes. A non-zero exit status wins over output that could be
// read, as with 12.5.
INSTANTIATE_TEST_SUITE_P(
    Outputs, DurationTest,
    ::testing::Values(
        DurationCase{"213.980000\n", 0, 213, ""}, DurationCase{"  1.006500 \r\n", 0, 1, ""},
        DurationCase{"0.4\n", 0, 0, ""}, DurationCase{"7\n", 0, 7, ""},
        DurationCase{"N/A\n", 0, std::nullopt, "strconv.ParseFloat: parsing \"N/A\": invalid syntax"},
        DurationCase{"", 0, std::nullopt, "strconv.ParseFloat: parsing \"\": invalid syntax"},
        DurationCase{"12 s\n", 0, std::nullopt, "strconv.ParseFloat: parsing \"12 s\": invalid syntax"},
        DurationCase{"inf\n", 0, std::nullopt, "invalid duration \"inf\""},
        DurationCase{"-3.5\n", 0, std::nullopt, "invalid duration \"-3.5\""},
        DurationCase{"-0.4\n", 0, 0, ""}, DurationCase{"12.5\n", 1, std::nullopt, "exit status 1"}));

struct LoudnessCase {
    std::string name;
    std::string output;
    std::optional<LoudnessInfo> info;
    // Compared as a prefix, because the JSON parser's own wording may follow it.
    std::string error;
};

// The numbers are JSON strings, as the loudnorm filter prints them. The analysis takes the input_
// values, so a mix-up with the output_ ones would show: -31.05 against -14.05.
const std::string kReport =
    "[Parsed_loudnorm_0 @ 0x5581] \n{\n\t\"input_i\" : \"-31.05\",\n\t\"input_tp\" : "
    "\"-28.06\",\n\t\"input_lra\" : "
    "\"0.50\",\n\t\"input_thresh\" : \"-41.05\",\n\t\"output_i\" : \"-14.05\",\n\t\"output_tp\" : "
    "\"-10.97\",\n\t"
    "\"output_lra\" : \"0.00\",\n\t\"output_thresh\" : \"-24.05\",\n\t\"normalization_type\" : "
    "\"dynamic\",\n\t"
    "\"target_offset\" : \"0.05\"\n}\n";

class LoudnessTest : public AudioStubTest, public ::testing::WithParamInterface<LoudnessCase> {};

// The cases fit a search for the last opening brace and a closing one after it. Braces in an
// earlier line, such as the file name 'x {1}.opus', do no harm, but a brace opened after the
// report hides it.
TEST_P(LoudnessTest, CutsTheLastJsonBlockFromTheOutput) {
    const auto& c = GetParam();
    installStub(bin.path(), "ffmpeg", {"", c.output, 0, ""});
    auto info = analyzeLoudness("/music/song.opus");
    EXPECT_EQ(stubArguments(bin.path(), "ffmpeg"),
              (Args{"-i", "/music/song.opus", "-af", "loudnorm=I=-14:TP=-1:LRA=11:print_format=json", "-f",
                    "null", "-"}));
    // The early return keeps the code below from reading a value that a failed result does not
    // have.
    if (!c.info) {
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(info.error().message.substr(0, c.error.size()), c.error) << info.error().message;
        return;
    }
    ASSERT_TRUE(info.ok()) << info.error().message;
    // NaN is unequal even to itself, so it needs its own test. Infinities of the same sign compare
    // equal and pass through the plain comparison.
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(info->integratedLufs, c.info->integratedLufs)) << info->integratedLufs;
    EXPECT_TRUE(same(info->truePeak, c.info->truePeak)) << info->truePeak;
    EXPECT_TRUE(same(info->loudnessRange, c.info->loudnessRange)) << info->loudnessRange;
}

const double kInf = std::numeric_limits<double>::infinity();

// A field that is missing or is text but no number gives 0, while a field of another JSON type
// fails the whole report. "-inf" and "nan" are read as numbers and kept, so callers have to expect
// values that are not finite.
INSTANTIATE_TEST_SUITE_P(
    Reports, LoudnessTest,
    ::testing::Values(
        LoudnessCase{"Plain", "Input #0, ogg, from 'x {1}.opus':\n" + kReport,
                     LoudnessInfo{-31.05, -28.06, 0.5}, ""},
        LoudnessCase{"TextAfterTheBlock", kReport + "size=N/A time=00:00:01.00 bitrate=N/A\n",
                     LoudnessInfo{-31.05, -28.06, 0.5}, ""},
        LoudnessCase{"BraceOpenedAfterTheBlock", kReport + "trailing {\n", std::nullopt,
                     "could not find loudnorm JSON output"},
        LoudnessCase{"NoBraces", "no report here\n", std::nullopt, "could not find loudnorm JSON output"},
        LoudnessCase{"OnlyClosingBrace", "} oops\n", std::nullopt, "could not find loudnorm JSON output"},
        LoudnessCase{"NotJson", "{ input_i: -1 }", std::nullopt, "failed to parse loudnorm output: "},
        LoudnessCase{"NumberInsteadOfText", "{\"input_i\": -1, \"input_tp\": \"-2\"}", std::nullopt,
                     "failed to parse loudnorm output: "},
        LoudnessCase{"Silence",
                     "{\"input_i\" : \"-inf\", \"input_tp\" : \"-inf\", \"input_lra\" : \"0.00\", "
                     "\"target_offset\" : \"inf\"}",
                     LoudnessInfo{-kInf, -kInf, 0}, ""},
        LoudnessCase{"NotANumber", "{\"input_i\" : \"nan\", \"input_tp\" : \"-1.5\"}",
                     LoudnessInfo{std::nan(""), -1.5, 0}, ""},
        LoudnessCase{"MissingAndUnreadableGiveZero", "{\"input_i\" : \"loud\", \"input_tp\" : \"\"}",
                     LoudnessInfo{0, 0, 0}, ""}),
    [](const auto& info) { return info.param.name; });

// The report is complete, yet the exit status decides. Unlike a failed transcode, the message
// leaves out what the program printed.
TEST_F(AudioStubTest, LoudnessRunFailureIsWrapped) {
    installStub(bin.path(), "ffmpeg", {"", kReport, 1, ""});
    auto info = analyzeLoudness("/music/song.opus");
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().message, "ffmpeg loudness analysis failed: exit status 1");
}

}  // namespace
}  // namespace auralcrate::media
