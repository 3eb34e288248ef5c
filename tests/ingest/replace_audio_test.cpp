/*
 * Runs replaceSongAudio on a seeded song, then checks the stored file, the song's row and the
 * folder around them. The fixture writes the current audio and a row with non-default loudness
 * values before each test, so both a replacement and a refusal leave visible evidence. Tests that
 * expect success look at bytes, tags, length or loudness. Tests that expect a refusal look at the
 * error text and, where the song has a stored file, at whether its old audio survived. A manual
 * clock makes the stored normalisation time exact, and lowerExtension is checked on plain strings
 * at the end.
 */
#include <filesystem>

#include "ingest/replace_audio.h"
#include "ingest/walk.h"
#include "media/audio.h"
#include "media/process_runner.h"
#include "support/clock.h"
#include "testsupport/jobs_fixture.h"
#include "testsupport/manual_clock.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/ogg_pages.h"
#include "testsupport/stub_program.h"

namespace auralcrate::jobs_testing {
namespace {

namespace fs = std::filesystem;
using ingest::ReconvertOpus;
using ingest::replaceSongAudio;
using media::NormalizationSettings;

// Plain text is enough here, because the tests only compare these bytes to see whether the stored
// file was left alone.
constexpr std::string_view kOldAudio = "the song's good audio";
// The two settings differ only in the switch, so a difference in the loudness columns cannot come
// from the other two numbers.
const NormalizationSettings kEnabled{true, -14, -1};
const NormalizationSettings kDisabled{false, -14, -1};

class ReplaceAudioTest : public JobsTest {
protected:
    void SetUp() override {
        JobsTest::SetUp();
        // The song has this folder to itself, which lets leftoverTemporaryFiles() count anything
        // else in it as a leftover. Uploads must therefore go to another folder.
        processed_ = scratch().file("Artist/Album/Title.opus");
        testsupport::writeFile(processed_, std::string(kOldAudio));
        // The title contains an equals sign and double quotes, which have a meaning of their own
        // in key=value text, so the tag checks also show that such characters reach the file
        // intact.
        insertSong(SongRow("s1")
                       .titled("New = \"Title\"")
                       .path(processed_)
                       .cover("/covers/c.webp")
                       .loudness(-9.5, -0.5));
        // A non-zero time lets a reset to 0 be told from a row that was not touched.
        exec("UPDATE songs SET normalized_at = 5 WHERE id = 's1'");
    }

    // The columns a replacement may change, and a few it must not.
    std::string rowText() {
        // Joining the columns lets one comparison cover them all. In SQL a NULL operand makes the
        // whole concatenation NULL, so each column named here must hold a value for the text to be
        // useful.
        return textOf(
            "SELECT duration || '|' || lufs_integrated || '|' || lufs_true_peak || '|' || normalized_at || "
            "'|' || "
            "processed_path || '|' || cover_path || '|' || title FROM songs WHERE id = 's1'");
    }

    bool leftoverTemporaryFiles() const {
        // Only the song's own folder is read, not its subfolders. The comparison is textual and
        // works because the iterator puts this same parent path in front of each name.
        for (const auto& entry : fs::directory_iterator(fs::path(processed_).parent_path()))
            if (entry.path().string() != processed_) return true;
        return false;
    }

    std::string processed_;
    testsupport::ManualClock clock_{1'750'000'000};
};

// An Opus upload that carries the song's own tags is stored byte for byte
// (one with other tags gets the song's: see the Ogg uploads below).
TEST_F(ReplaceAudioTest, OpusUploadIsCopiedUnchangedAndMeasured) {
    // The upper-case extension shows that recognising an Opus upload does not depend on case.
    auto upload = scratch().file("upload/new.OPUS");
    // The 2.2 seconds are stored as 2, since the duration column receives whole seconds with the
    // fraction cut off. The 1.5 second upload further down, stored as 1, rules out rounding.
    testsupport::ToneOptions tone = toneOf(2.2);
    tone.tags = testsupport::MediaTags{"New = \"Title\"", "Artist", "Album", ""};
    testsupport::makeTone(upload, tone);
    auto uploadBytes = testsupport::readFile(upload);

    auto replaced = replaceSongAudio(db(), "s1", upload, 128, ReconvertOpus::No, kDisabled, clock_);
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;

    EXPECT_EQ(testsupport::readFile(processed_), uploadBytes);
    // Normalisation off: the loudness columns return to "not measured".
    EXPECT_EQ(rowText(), "2|0.0|0.0|0|" + processed_ + "|/covers/c.webp|New = \"Title\"");
    EXPECT_FALSE(leftoverTemporaryFiles());
}

// An upload whose last page claims another length than its audio holds is
// stored with the length of its audio, retagged or not.
TEST_F(ReplaceAudioTest, AnOpusUploadKeepsTheLengthOfItsAudioWhateverItsLastPageClaims) {
    // The first title equals the song's, so the upload already has the right tags. The second
    // differs, so the song's tags have to be written into it. Both routes must end with the same
    // length.
    for (const char* title : {"New = \"Title\"", "Its Own"}) {
        SCOPED_TRACE(title);
        auto upload = scratch().file("upload/claims.opus");
        testsupport::ToneOptions tone = toneOf(3);
        tone.tags = testsupport::MediaTags{title, "Artist", "Album", ""};
        testsupport::makeTone(upload, tone);
        // The tone lasts 3 seconds but its last page now gives the position for 9, so a length
        // read from that page would be stored as 9.
        testsupport::setLastPageGranule(upload, testsupport::opusGranuleOf(9));

        auto replaced = replaceSongAudio(db(), "s1", upload, 128, ReconvertOpus::No, kDisabled, clock_);
        ASSERT_TRUE(replaced.ok()) << replaced.error().message;
        EXPECT_EQ(textOf("SELECT duration FROM songs WHERE id = 's1'"), "3");
    }
}

TEST_F(ReplaceAudioTest, OtherFormatsAreTranscodedWithTheSongsTagsAndMeasuredForLoudness) {
    auto upload = scratch().file("upload/new.flac");
    testsupport::makeTone(upload, toneOf(1.5));

    auto replaced = replaceSongAudio(db(), "s1", upload, 64, ReconvertOpus::No, kEnabled, clock_);
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;

    // The output options strip keys and section wrappers, leaving the codec and the title on a
    // line each. The title is requested from the stream because ffprobe reports Ogg tags there and
    // not on the container.
    auto probe = media::runProgram("ffprobe",
                                   {"-v", "error", "-show_entries", "stream=codec_name:stream_tags=title",
                                    "-of", "default=noprint_wrappers=1:nokey=1", processed_},
                                   media::Capture::Output);
    ASSERT_TRUE(probe.status.ok());
    EXPECT_EQ(probe.output, "opus\nNew = \"Title\"\n");
    EXPECT_EQ(countOf("SELECT duration FROM songs WHERE id = 's1'"), 1);
    auto lufs = realOf("SELECT lufs_integrated FROM songs WHERE id = 's1'");
    ASSERT_TRUE(lufs.has_value());
    // The exact loudness depends on the tone and the encoder, so only a range is fixed. It
    // excludes both 0, which means not measured, and the -999 stored for silence.
    EXPECT_LT(*lufs, -1.0);
    EXPECT_GT(*lufs, -60.0);
    EXPECT_EQ(countOf("SELECT normalized_at FROM songs WHERE id = 's1'"), 1'750'000'000);
    EXPECT_FALSE(leftoverTemporaryFiles());
}

// An Ogg upload brings its own tags on its stream; the stored file must
// still carry the song's.
TEST_F(ReplaceAudioTest, OggUploadsAreStoredWithTheSongsTagsNotTheirOwn) {
    struct Case {
        const char* name;
        ReconvertOpus reconvert;
    };
    // The cases cover three routes to the stored file: an .ogg transcoded because of its
    // extension, an .opus transcoded on request, and an .opus kept as Opus with its tags
    // rewritten.
    for (const Case& c :
         {Case{"upload/new.ogg", ReconvertOpus::No}, Case{"upload/new.opus", ReconvertOpus::Yes},
          Case{"upload/copied.opus", ReconvertOpus::No}}) {
        auto upload = scratch().file(c.name);
        testsupport::makeTaggedFile(upload, {"Upload Title", "Upload Artist", "Upload Album", "Jazz"});
        auto replaced = replaceSongAudio(db(), "s1", upload, 64, c.reconvert, kDisabled, clock_);
        ASSERT_TRUE(replaced.ok()) << replaced.error().message;

        auto probe = media::runProgram("ffprobe",
                                       {"-v", "error", "-show_entries",
                                        "stream_tags=title,artist,album,genre", "-of", "json", processed_},
                                       media::Capture::Output);
        ASSERT_TRUE(probe.status.ok());
        // The JSON output escapes the quotes inside the title, so the expected text contains the
        // backslashes too.
        EXPECT_NE(probe.output.find(R"("title": "New = \"Title\"")"), std::string::npos)
            << c.name << probe.output;
        // The upload's title, artist and album all begin with "Upload", so one search rules out
        // the three together. Its genre is the exception and is expected to stay.
        EXPECT_EQ(probe.output.find("Upload"), std::string::npos) << c.name << probe.output;
        EXPECT_NE(probe.output.find(R"("genre": "Jazz")"), std::string::npos) << c.name << probe.output;
    }
}

TEST_F(ReplaceAudioTest, ReconvertTranscodesAnOpusUploadToo) {
    auto upload = scratch().file("upload/new.opus");
    testsupport::makeTone(upload, toneOf(1.2));
    auto uploadBytes = testsupport::readFile(upload);

    ASSERT_TRUE(replaceSongAudio(db(), "s1", upload, 64, ReconvertOpus::Yes, kDisabled, clock_).ok());
    EXPECT_NE(testsupport::readFile(processed_), uploadBytes);
    EXPECT_EQ(countOf("SELECT duration FROM songs WHERE id = 's1'"), 1);
}

TEST_F(ReplaceAudioTest, SilenceIsStoredWithTheSentinel) {
    auto upload = scratch().file("upload/quiet.wav");
    testsupport::makeSilence(upload, 1.0);

    ASSERT_TRUE(replaceSongAudio(db(), "s1", upload, 64, ReconvertOpus::No, kEnabled, clock_).ok());
    // Silence has no finite loudness, so -999 is stored in both columns. An optional without a
    // value compares unequal to a number, so a missing measurement would fail here as well.
    EXPECT_EQ(realOf("SELECT lufs_integrated FROM songs WHERE id = 's1'"), -999.0);
    EXPECT_EQ(realOf("SELECT lufs_true_peak FROM songs WHERE id = 's1'"), -999.0);
}

struct BadUpload {
    // This becomes the suffix of the test's name, where googletest accepts only letters, digits
    // and underscores.
    std::string name;
    std::string fileName;
    // Only the start of the message is fixed, because what follows can be ffmpeg's own wording.
    std::string errorPrefix;
};

class BadUploadTest : public ReplaceAudioTest, public ::testing::WithParamInterface<BadUpload> {};

// Whatever fails, the song keeps its audio and its row, and nothing is left beside it.
TEST_P(BadUploadTest, LeavesTheSongAsItWas) {
    auto before = rowText();
    auto upload = scratch().file("upload/" + GetParam().fileName);
    testsupport::writeFile(upload, "this is not audio at all");

    auto replaced = replaceSongAudio(db(), "s1", upload, 128, ReconvertOpus::No, kEnabled, clock_);
    ASSERT_FALSE(replaced.ok());
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(replaced.error().message.rfind(GetParam().errorPrefix, 0), 0u) << replaced.error().message;
    EXPECT_EQ(testsupport::readFile(processed_), kOldAudio);
    EXPECT_EQ(rowText(), before);
    EXPECT_FALSE(leftoverTemporaryFiles());
}

// The extension selects the route: .mp3 goes to the transcoder and .opus to the tag rewrite. The
// expected prefix names the step that must fail.
INSTANTIATE_TEST_SUITE_P(
    Uploads, BadUploadTest,
    ::testing::Values(BadUpload{"TextAsMp3", "notes.mp3", "transcode: ffmpeg failed: "},
                      BadUpload{"TextAsOpus", "notes.opus", "retag opus: ffmpeg failed: "},
                      BadUpload{"VanishedUpload", "../missing/none.flac", "transcode: "}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReplaceAudioTest, ATranscodeCutShortByAFullDiskKeepsTheOldAudio) {
    auto upload = scratch().file("upload/new.flac");
    testsupport::makeTone(upload, toneOf(3));
    // Both tones are made before the SearchPathGuard below exists, so the program that makes them
    // cannot be the stub.
    testsupport::makeTone(scratch().file("second.opus"));
    const std::string bin = scratch().file("bin");
    fs::create_directories(bin);
    // The stub copies a playable file to "$last" and also supplies the text of a write error, so a
    // playable output alone must not be taken as a finished transcode.
    testsupport::installStub(bin, "ffmpeg",
                             {"", "Error writing trailer of x.opus: No space left on device\n", 0,
                              "cp '" + scratch().file("second.opus") + "' \"$last\""});
    const std::string before = rowText();
    testsupport::SearchPathGuard path(bin);
    auto replaced = replaceSongAudio(db(), "s1", upload, 128, ReconvertOpus::No, kDisabled, clock_);
    ASSERT_FALSE(replaced.ok());
    EXPECT_NE(replaced.error().message.find("No space left on device"), std::string::npos)
        << replaced.error().message;
    EXPECT_EQ(testsupport::readFile(processed_), kOldAudio);
    EXPECT_EQ(rowText(), before);
    EXPECT_FALSE(leftoverTemporaryFiles());
}

TEST_F(ReplaceAudioTest, MissingUploadCopyIsAnError) {
    auto replaced = replaceSongAudio(db(), "s1", scratch().file("nowhere.opus"), 128, ReconvertOpus::No,
                                     kDisabled, clock_);
    ASSERT_FALSE(replaced.ok());
    // An .opus upload without reconversion reaches the copy step, whose message contains no ffmpeg
    // output and can be compared in full.
    EXPECT_EQ(replaced.error().message,
              "copy opus: open " + scratch().file("nowhere.opus") + ": no such file or directory");
    EXPECT_EQ(testsupport::readFile(processed_), kOldAudio);
    EXPECT_FALSE(leftoverTemporaryFiles());
}

TEST_F(ReplaceAudioTest, SongMustExistAndHaveAProcessedPath) {
    // Both errors in this test are about the song and not about opening /x.flac, so the song is
    // checked before the upload is read.
    auto unknown = replaceSongAudio(db(), "nope", "/x.flac", 128, ReconvertOpus::No, kDisabled, clock_);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "song not found");

    insertSong(SongRow("nopath").path("/placeholder"));
    // The row exists but its path is emptied, which separates this case from the unknown id above:
    // the lookup succeeds and the path check refuses.
    exec("UPDATE songs SET processed_path = '' WHERE id = 'nopath'");
    auto noPath = replaceSongAudio(db(), "nopath", "/x.flac", 128, ReconvertOpus::No, kDisabled, clock_);
    ASSERT_FALSE(noPath.ok());
    EXPECT_EQ(noPath.error().message, "processed path missing for song");
}

TEST(LowerExtensionTest, TakesTheLastDotOfTheLastPathElement) {
    EXPECT_EQ(ingest::lowerExtension("/a/b/Song.OPUS"), ".opus");
    // The only dot belongs to a folder. Searching the whole string would give ".dir/song" in place
    // of an empty extension.
    EXPECT_EQ(ingest::lowerExtension("/a.dir/song"), "");
    EXPECT_EQ(ingest::lowerExtension("/tmp/auralcrate-replace-123.tar.FLAC"), ".flac");
    EXPECT_EQ(ingest::lowerExtension("noext"), "");
}

}  // namespace
}  // namespace auralcrate::jobs_testing
