// The audio tools against the real ffmpeg and ffprobe on one-second files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "media/audio.h"
#include "media/process_runner.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/ogg_pages.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::media {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

// What ffprobe says about the streams of a file: "codec_type=audio" lines and tags.
std::string probeStreams(const std::string& path) {
    auto run = runProgram("ffprobe",
                          {"-v", "error", "-show_entries", "stream=codec_type:stream_tags=title,artist,album",
                           "-of", "default=noprint_wrappers=1", path},
                          Capture::Output);
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(run.status.ok());
    return run.output;
}

// The source files are made once for the suite and shared, so tests must only read them. What a
// test writes goes to out, which is new for each test.
class RealAudioTest : public ::testing::Test {
protected:
    // googletest calls this once per suite, so it runs again for BadAudioTest, which inherits it.
    // The picture is made before the MP3 that embeds it.
    static void SetUpTestSuite() {
        files = std::make_unique<ScratchDir>();
        testsupport::makeTone(files->path() / "tone.wav");
        testsupport::makeSilence(files->path() / "silence.wav");
        testsupport::makeImage(files->path() / "picture.png");
        testsupport::ToneOptions withPicture;
        withPicture.picture = files->path() / "picture.png";
        testsupport::makeTone(files->path() / "with picture.mp3", withPicture);
    }
    // Removes the shared folder at the end of the suite instead of leaving it to the destruction
    // of statics at exit.
    static void TearDownTestSuite() { files.reset(); }
    // Valid only between the suite's set-up and tear-down, since it dereferences files.
    static std::string fixture(const std::string& name) { return files->file(name); }

    static std::unique_ptr<ScratchDir> files;
    ScratchDir out;
};

std::unique_ptr<ScratchDir> RealAudioTest::files;

// ffmpeg treats a cover picture in an MP3 as a video stream, so the absence of a video line shows
// that the picture was left out. The tags hold quotes, an ampersand, angle brackets and non-ASCII
// letters to show that they arrive unchanged.
TEST_F(RealAudioTest, TranscodesToOpusWithTagsAndWithoutThePicture) {
    std::string target = out.file("song.opus");
    auto status =
        transcodeToOpus(fixture("with picture.mp3"), target, 64, "Tïtle = \"x\"", "Ärtist & Co", "Album <1>");
    ASSERT_TRUE(status.ok()) << status.error().message;
    std::string streams = probeStreams(target);
    EXPECT_EQ(streams.find("codec_type=video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    EXPECT_NE(streams.find("TAG:title=Tïtle = \"x\""), std::string::npos) << streams;
    EXPECT_NE(streams.find("TAG:artist=Ärtist & Co"), std::string::npos) << streams;
    EXPECT_NE(streams.find("TAG:album=Album <1>"), std::string::npos) << streams;

    auto duration = getDuration(target);
    ASSERT_TRUE(duration.ok()) << duration.error().message;
    EXPECT_EQ(*duration, 1);
}

// The stored file must carry the tags it is given even when the source has
// its own: an Ogg source keeps them on its stream, where ffmpeg used to let
// them win over the given ones. The source's other tags stay.
TEST_F(RealAudioTest, GivenTagsWinOverTheSourcesOwnForEveryFormat) {
    // The source's extension stays in the target's name, as in "stored.ogg.opus", so no round can
    // pass on a file left by an earlier one.
    for (const char* ext : {".ogg", ".opus", ".mp3", ".flac", ".m4a"}) {
        std::string source = out.file(std::string("tagged") + ext);
        testsupport::makeTaggedFile(source, {"Wrong Ogg Title", "Wrong Artist", "Wrong Album", "Rock"});
        std::string target = out.file(std::string("stored") + ext + ".opus");
        auto status =
            transcodeToOpus(source, target, 64, "Corrected Ogg Title", "Right Artist", "Right Album");
        ASSERT_TRUE(status.ok()) << status.error().message;

        // Asks for the tags of the stream and of the file together, because an old value could
        // survive in either place.
        auto run = runProgram("ffprobe",
                              {"-v", "error", "-show_entries", "stream_tags:format_tags", "-of",
                               "default=noprint_wrappers=1", target},
                              Capture::Output);
        ASSERT_TRUE(run.status.ok());
        const std::string& tags = run.output;
        EXPECT_NE(tags.find("title=Corrected Ogg Title"), std::string::npos) << ext << "\n" << tags;
        EXPECT_NE(tags.find("artist=Right Artist"), std::string::npos) << ext << "\n" << tags;
        EXPECT_NE(tags.find("album=Right Album"), std::string::npos) << ext << "\n" << tags;
        // The three replaced tags begin with "Wrong", so one search rules them all out.
        EXPECT_EQ(tags.find("Wrong"), std::string::npos) << ext << "\n" << tags;
        // The genre is not passed to transcodeToOpus, so it can only have been carried over from
        // the source.
        EXPECT_NE(tags.find("genre=Rock"), std::string::npos) << ext << "\n" << tags;
    }
}

// 320 and 512 lie above the 256 kbps that libopus takes for one channel. They succeed only if the
// rate is lowered before it reaches the encoder.
TEST_F(RealAudioTest, AMonoSourceTranscodesAtAnyAcceptedBitRate) {
    for (int kbps : {32, 256, 320, 512}) {
        const std::string target = out.file("mono " + std::to_string(kbps) + ".opus");
        Status done = transcodeToOpus(fixture("tone.wav"), target, kbps, "t", "a", "b");
        EXPECT_TRUE(done.ok()) << kbps << ": " << (done.ok() ? "" : done.error().message);
        EXPECT_TRUE(fs::exists(target)) << kbps;
    }
}

// An Opus file whose last page claims another length than its packets hold
// (a cut download, a chained file, a careless muxer) is stored with the
// length of its audio, as it is and with its tags rewritten.
TEST_F(RealAudioTest, AnOpusFileIsStoredWithTheLengthOfItsAudioWhateverItsLastPageClaims) {
    struct Case {
        const char* what;
        double claimedSeconds;
        const char* title;  // "Tone": its own, so a byte copy; else rewritten
    };
    // The audio lasts 3 seconds in every case, and the claim of 9 or 1 lies on either side of it.
    // Both claims are tried with the source's own title and with a new one, since the two take
    // different ways to the target.
    const Case cases[] = {
        {"overstated, as it is", 9, "Tone"},
        {"overstated, retagged", 9, "Another"},
        {"understated, as it is", 1, "Tone"},
        {"understated, retagged", 1, "Another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = out.file("claims.opus");
        testsupport::ToneOptions options;
        options.seconds = 3;
        options.tags = testsupport::MediaTags{"Tone", "Artist", "Album", ""};
        testsupport::makeTone(source, options);
        // Changes only the position claimed by the last page. The packets before it still hold 3
        // seconds.
        testsupport::setLastPageGranule(source, testsupport::opusGranuleOf(c.claimedSeconds));

        const std::string target = out.file("stored.opus");
        auto stored = storeOpusAsItIs(source, target, c.title, "Artist", "Album");
        ASSERT_TRUE(stored.ok()) << stored.error().message;
        // The result is in milliseconds. A tolerance of 100 leaves room for the codec's padding,
        // yet is far from the 1000 or 9000 that a believed claim would give.
        EXPECT_NEAR(static_cast<double>(*stored), 3000, 100);
        // Decoding the target checks the file itself, so a correct return value cannot hide a
        // wrong length on disk.
        auto played = decodedDurationMs(target);
        ASSERT_TRUE(played.ok()) << played.error().message;
        EXPECT_NEAR(static_cast<double>(*played), 3000, 100);
    }
}

// The bounds keep the tone apart from silence, which must come through as minus infinity and not
// as an error or a zero.
TEST_F(RealAudioTest, ToneHasAFiniteLoudnessAndSilenceAnInfiniteOne) {
    auto tone = analyzeLoudness(fixture("tone.wav"));
    ASSERT_TRUE(tone.ok()) << tone.error().message;
    EXPECT_TRUE(std::isfinite(tone->integratedLufs));
    EXPECT_LT(tone->integratedLufs, 0);
    EXPECT_GT(tone->integratedLufs, -70);
    EXPECT_TRUE(std::isfinite(tone->truePeak));

    auto silence = analyzeLoudness(fixture("silence.wav"));
    ASSERT_TRUE(silence.ok()) << silence.error().message;
    // isinf is true for both signs, so the sign is tested separately.
    EXPECT_TRUE(std::isinf(silence->integratedLufs) && silence->integratedLufs < 0)
        << silence->integratedLufs;
}

// File names that a shell or an option parser would misread all work as they are.
TEST_F(RealAudioTest, AwkwardFileNamesAreOrdinaryFiles) {
    // The names have to be relative for this test: behind an absolute folder a leading dash or
    // "http:" would no longer stand at the start of the argument.
    fs::path saved = fs::current_path();
    fs::current_path(out.path());
    // The three names look like an option, like shell quoting and like a network address.
    for (std::string name : {"-leading dash.wav", "with space's \"quotes\" ñämé 東京.wav", "http:x.wav"}) {
        SCOPED_TRACE(name);
        fs::copy_file(fixture("tone.wav"), out.path() / name);
        // The output gets a leading dash as well, so that both ends of the command are tried: the
        // first name becomes "--leading dash.wav.opus".
        std::string target = "-" + name + ".opus";
        auto status = transcodeToOpus(name, target, 64, "t", "a", "b");
        ASSERT_TRUE(status.ok()) << status.error().message;
        // Looked up by its full path, which shows that the file landed in the working folder under
        // exactly this name.
        EXPECT_TRUE(fs::exists(out.path() / target));
        auto duration = getDuration(target);
        ASSERT_TRUE(duration.ok()) << duration.error().message;
        EXPECT_EQ(*duration, 1);
    }
    fs::current_path(saved);
}

struct BadInput {
    std::string name;
    std::string content;
    // Only the duration error is kept per file, because the other two tools fail in the same form
    // for all of them.
    std::string durationError;
};

class BadAudioTest : public RealAudioTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadAudioTest, EveryToolReportsAClearError) {
    std::string source = out.file(GetParam().name);
    testsupport::writeFile(source, GetParam().content);

    auto transcoded = transcodeToOpus(source, out.file("out.opus"), 64, "t", "a", "b");
    ASSERT_FALSE(transcoded.ok());
    // rfind with position 0 can match only at the start, so this tests a prefix. What follows is
    // ffmpeg's own output, which differs from file to file.
    EXPECT_EQ(transcoded.error().message.rfind("ffmpeg failed: exit status 1\nOutput: ", 0), 0u)
        << transcoded.error().message;
    EXPECT_NE(transcoded.error().message.find(GetParam().name), std::string::npos) << "ffmpeg names the file";

    auto duration = getDuration(source);
    ASSERT_FALSE(duration.ok());
    EXPECT_EQ(duration.error().message, GetParam().durationError);

    auto loudness = analyzeLoudness(source);
    ASSERT_FALSE(loudness.ok());
    EXPECT_EQ(loudness.error().message, "ffmpeg loudness analysis failed: exit status 1");
}

// The length of 8 is given because the text holds zero bytes: built from the literal alone, the
// string would end after "ID3\x03", four bytes in.
INSTANTIATE_TEST_SUITE_P(
    Files, BadAudioTest,
    ::testing::Values(BadInput{"notes.mp3", "this is a text file, not audio\n", "exit status 1"},
                      // ffprobe accepts an empty FLAC but cannot tell its duration.
                      BadInput{"empty.flac", "", "strconv.ParseFloat: parsing \"N/A\": invalid syntax"},
                      BadInput{"-trunc ated 'ä'.mp3", std::string("ID3\x03\x00\x00\x00\x00", 8),
                               "exit status 1"},
                      BadInput{"sub dir/zero.wav", "", "exit status 1"}));

TEST_F(RealAudioTest, MissingFileIsAClearError) {
    auto duration = getDuration(out.file("absent.opus"));
    ASSERT_FALSE(duration.ok());
    // ffprobe's explanation is not part of the duration error, while the transcode error below
    // carries ffmpeg's output and with it the reason.
    EXPECT_EQ(duration.error().message, "exit status 1");
    auto status = transcodeToOpus(out.file("absent.mp3"), out.file("x.opus"), 64, "t", "a", "b");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace auralcrate::media
