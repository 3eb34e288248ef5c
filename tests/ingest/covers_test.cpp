/*
 * Runs the cover search on scratch song and album folders and judges it by the returned path, the
 * files left in the album folder, the converter's recorded arguments and the captured log. Most
 * tests use a stub ffmpeg, which makes the choice of file and the failure paths observable; the
 * last group runs real conversions. Throughout, success must leave exactly cover.webp, and failure
 * gives an empty path and one log line.
 */
#include "ingest/covers.h"

#include <webp/decode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "testsupport/captured_log.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/stub_program.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::CapturedLog;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::writeFile;

// Sorted because directory iteration has no fixed order. Dot files are listed too, so comparing
// with just cover.webp also proves that no temporary file stayed behind.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Five bases, four extensions and two spellings give 40 names. A name's index is 8 * base + 2 *
// extension, plus 1 for upper case: ARTWORK.webp is 8 * 4 + 2 * 3 + 1 = 39. Only the base changes
// case; extensions stay lower case.
TEST(CoverCandidates, AreTheFortyNamesInOrder) {
    std::vector<std::string> expected;
    for (std::string base : {"cover", "folder", "album", "front", "artwork"}) {
        std::string upper;
        for (char c : base) upper.push_back(static_cast<char>(std::toupper(c)));
        for (std::string ext : {".png", ".jpg", ".jpeg", ".webp"}) {
            expected.push_back(base + ext);
            expected.push_back(upper + ext);
        }
    }
    ASSERT_EQ(coverCandidateNames().size(), 40u);
    EXPECT_EQ(coverCandidateNames(), expected);
    EXPECT_EQ(coverCandidateNames()[0], "cover.png");
    EXPECT_EQ(coverCandidateNames()[1], "COVER.png");
    EXPECT_EQ(coverCandidateNames()[8], "folder.png");
    EXPECT_EQ(coverCandidateNames()[39], "ARTWORK.webp");
}

// A stub ffmpeg that records its arguments and writes a real WebP to its last
// argument, so the choice of file can be seen without real conversions.
class CoverStubTest : public ::testing::Test {
protected:
    // Runs before any fixture object exists, so the image is made while the search path is still
    // unchanged. Each derived suite inherits this pair and makes and drops its own image.
    static void SetUpTestSuite() {
        images = std::make_unique<ScratchDir>();
        testsupport::makeImage(images->path() / "real.webp", 8, 8);
    }
    static void TearDownTestSuite() { images.reset(); }
    void SetUp() override { installConverter(0); }
    // With writeOutput false the stub ends without creating its output file, which lets a test
    // combine any exit code with a missing or a complete result. A later call replaces the stub
    // that SetUp installed.
    void installConverter(int exitCode, bool writeOutput = true) {
        testsupport::StubBehaviour behaviour;
        behaviour.standardError = "converter output\n";
        behaviour.exitCode = exitCode;
        if (writeOutput) behaviour.script = "cp '" + images->file("real.webp") + "' \"$last\"";
        testsupport::installStub(bin.path(), "ffmpeg", behaviour);
    }
    // Tests read an empty result as proof that ffmpeg was not run.
    std::vector<std::string> ffmpegArgs() { return testsupport::stubArguments(bin.path(), "ffmpeg"); }
    std::string source(const std::string& name) { return (songFolder.path() / name).string(); }

    static std::unique_ptr<ScratchDir> images;
    // Must stay declared before path, which is initialised from it; destruction runs in reverse,
    // so the search path is restored before this folder goes.
    ScratchDir bin;
    testsupport::SearchPathGuard path{bin.path()};
    ScratchDir songFolder;
    ScratchDir albumFolder;
    CapturedLog log;
};

std::unique_ptr<ScratchDir> CoverStubTest::images;

struct SearchCase {
    std::vector<std::string> present;
    std::string chosen;  // '' when no file qualifies
};

class CoverSearchTest : public CoverStubTest, public ::testing::WithParamInterface<SearchCase> {};

// Each file's content includes its own name, so the bytes of a copied cover tell which candidate
// was taken.
TEST_P(CoverSearchTest, TakesTheFirstNameInOrder) {
    for (const auto& name : GetParam().present) writeFile(songFolder.path() / name, "image bytes of " + name);
    std::string cover = findAndProcessCover(songFolder.path().string(), albumFolder.path().string());
    const std::string& chosen = GetParam().chosen;
    if (chosen.empty()) {
        EXPECT_EQ(cover, "");
        EXPECT_TRUE(ffmpegArgs().empty());
        EXPECT_TRUE(entries(albumFolder.path()).empty());
        return;
    }
    EXPECT_EQ(cover, albumFolder.file("cover.webp"));
    EXPECT_EQ(entries(albumFolder.path()), std::vector<std::string>{"cover.webp"});
    if (fs::path(chosen).extension() == ".webp") {
        EXPECT_TRUE(ffmpegArgs().empty()) << "a WebP is copied, not re-encoded";
        EXPECT_EQ(readFile(cover), "image bytes of " + chosen);
    } else {
        ASSERT_EQ(ffmpegArgs().size(), 8u);
        // The input file follows -i, hence index 1.
        EXPECT_EQ(ffmpegArgs()[1], source(chosen));
    }
}

// Extension order outranks letter case: COVER.jpg (index 3) beats cover.jpeg (index 4). The base
// outranks both: album.jpg (18) beats front.jpeg (28) and artwork.png (32). Mixed-case bases and
// upper-case extensions match nothing. Rows that differ only in case need a case-sensitive file
// system.
INSTANTIATE_TEST_SUITE_P(
    Folders, CoverSearchTest,
    ::testing::Values(SearchCase{{"COVER.png", "cover.jpg"}, "COVER.png"},
                      SearchCase{{"cover.png", "COVER.png"}, "cover.png"},
                      SearchCase{{"cover.jpeg", "COVER.jpg"}, "COVER.jpg"},
                      SearchCase{{"folder.jpg", "cover.webp"}, "cover.webp"},
                      SearchCase{{"front.jpeg", "album.jpg", "artwork.png"}, "album.jpg"},
                      SearchCase{{"ARTWORK.webp"}, "ARTWORK.webp"},
                      SearchCase{{"Cover.jpg", "cover.JPG", "Folder.png", "art.jpg", "cover.gif"}, ""},
                      SearchCase{{}, ""}));

TEST_F(CoverStubTest, ConvertsThroughATemporaryFileWithTheExactArguments) {
    writeFile(songFolder.path() / "folder.jpg", "jpeg");
    std::string cover = findAndProcessCover(songFolder.path().string(), albumFolder.path().string());
    ASSERT_EQ(cover, albumFolder.file("cover.webp"));
    auto args = ffmpegArgs();
    ASSERT_EQ(args.size(), 8u);
    // The last argument is left out here because it is the temporary output name, which is checked
    // by its properties below.
    EXPECT_EQ(
        (std::vector<std::string>(args.begin(), args.end() - 1)),
        (std::vector<std::string>{"-i", source("folder.jpg"), "-c:v", "libwebp", "-quality", "85", "-y"}));
    // ffmpeg writes beside the cover and the result is renamed into place.
    EXPECT_EQ(fs::path(args[7]).parent_path(), albumFolder.path());
    // ffmpeg picks the output format from the extension, so the temporary name has to end in .webp
    // as well.
    EXPECT_EQ(fs::path(args[7]).extension(), ".webp");
    EXPECT_NE(args[7], cover);
    EXPECT_EQ(readFile(cover), readFile(images->path() / "real.webp"));
}

// The existing cover is plain text, not an image, which shows that it is reused without its
// content being examined.
TEST_F(CoverStubTest, ExistingAlbumCoverIsReusedWithoutLookingFurther) {
    writeFile(albumFolder.path() / "cover.webp", "earlier cover");
    writeFile(songFolder.path() / "cover.png", "another image");
    EXPECT_EQ(findAndProcessCover(songFolder.path().string(), albumFolder.path().string()),
              albumFolder.file("cover.webp"));
    EXPECT_TRUE(ffmpegArgs().empty());
    EXPECT_EQ(readFile(albumFolder.path() / "cover.webp"), "earlier cover");
}

struct FailureCase {
    int exitCode;
    bool writesOutput;
    std::string logStart;
};

class CoverFailureTest : public CoverStubTest, public ::testing::WithParamInterface<FailureCase> {};

// The case that exits with 1 after writing a complete image matters most: the exit status decides,
// and the written file must be removed. The converter's output joins the same log entry with its
// trailing newline stripped.
TEST_P(CoverFailureTest, GivesNoCoverALogLineAndNoLeftovers) {
    installConverter(GetParam().exitCode, GetParam().writesOutput);
    writeFile(songFolder.path() / "cover.png", "png");
    EXPECT_EQ(findAndProcessCover(songFolder.path().string(), albumFolder.path().string()), "");
    EXPECT_TRUE(entries(albumFolder.path()).empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], GetParam().logStart + "\nOutput: converter output");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CoverFailureTest,
    ::testing::Values(FailureCase{1, false, "Failed to convert cover to webp: exit status 1"},
                      FailureCase{1, true, "Failed to convert cover to webp: exit status 1"},
                      // A run that ends well but writes nothing must not leave an empty cover.
                      FailureCase{0, false, "Failed to convert cover to webp: no image was written"}));

TEST_F(CoverStubTest, WebpThatCannotBeCopiedIsLoggedAndGivesNoCover) {
    // Comes before front.webp in the candidate order, so the search has to skip it and go on.
    fs::create_directory(songFolder.path() / "cover.webp");  // a folder of that name is no candidate
    writeFile(songFolder.path() / "front.webp", "webp");
    // A regular file stands where the album folder should be, so opening the temporary file
    // beneath it fails. The varying part of that name is why the log line is checked only at its
    // start and by a fragment.
    std::string notAFolder = albumFolder.file("plain file");
    writeFile(notAFolder, "");
    EXPECT_EQ(findAndProcessCover(songFolder.path().string(), notAFolder), "");
    ASSERT_EQ(log.lines().size(), 1u);
    std::string line = log.lines()[0];
    EXPECT_EQ(line.rfind("Failed to copy webp cover: open " + notAFolder + "/.cover-", 0), 0u) << line;
    EXPECT_NE(line.find(".tmp.webp: not a directory"), std::string::npos) << line;
    EXPECT_TRUE(ffmpegArgs().empty());
}

// Real conversions with ffmpeg's libwebp encoder.
class RealCoverTest : public ::testing::Test {
protected:
    ScratchDir songFolder;
    ScratchDir albumFolder;
    CapturedLog log;
};

// Reads only the WebP header, so success shows a recognisable image and its size, not that all
// pixel data decodes.
bool webpSize(const std::string& path, int& width, int& height) {
    std::string bytes = readFile(path);
    return WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height) != 0;
}

TEST_F(RealCoverTest, ConvertsPngAndJpegImagesIntoWebp) {
    for (std::string name : {"cover.png", "FOLDER.jpg"}) {
        SCOPED_TRACE(name);
        // Fresh folders per round: a cover.webp left by the first image would be reused for the
        // second and hide a failed conversion. The unequal sides, 48 and 32, would expose swapped
        // dimensions.
        ScratchDir album;
        ScratchDir folder;
        testsupport::makeImage(folder.path() / name, 48, 32);
        std::string cover = findAndProcessCover(folder.path().string(), album.path().string());
        ASSERT_EQ(cover, album.file("cover.webp")) << (log.lines().empty() ? "" : log.lines().back());
        int width = 0;
        int height = 0;
        ASSERT_TRUE(webpSize(cover, width, height));
        EXPECT_EQ(width, 48);
        EXPECT_EQ(height, 32);
        EXPECT_EQ(entries(album.path()), std::vector<std::string>{"cover.webp"});
    }
}

// ffmpeg can read %d in an image input path as a sequence number, and would then look for numbered
// files instead of this one.
TEST_F(RealCoverTest, NameThatLooksLikeAFramePatternStillConverts) {
    fs::path folder = songFolder.path() / "100%d Hits";
    testsupport::makeImage(folder / "cover.jpg", 16, 16);
    std::string cover = findAndProcessCover(folder.string(), albumFolder.path().string());
    ASSERT_EQ(cover, albumFolder.file("cover.webp")) << (log.lines().empty() ? "" : log.lines().back());
    int width = 0;
    int height = 0;
    EXPECT_TRUE(webpSize(cover, width, height));
    EXPECT_EQ(entries(albumFolder.path()), std::vector<std::string>{"cover.webp"});
}

TEST_F(RealCoverTest, BrokenImageGivesNoCoverAndALogLine) {
    testsupport::makeImage(songFolder.path() / "whole.png");
    std::string bytes = readFile(songFolder.path() / "whole.png");
    // Sixty bytes hold the PNG signature and header chunk but cut off what follows, so the file
    // starts like a PNG and fails in decoding. Only the start of the log line is compared, since
    // the rest comes from ffmpeg.
    writeFile(songFolder.path() / "cover.png", bytes.substr(0, 60));
    EXPECT_EQ(findAndProcessCover(songFolder.path().string(), albumFolder.path().string()), "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Failed to convert cover to webp: ", 0), 0u) << log.lines()[0];
    EXPECT_TRUE(entries(albumFolder.path()).empty());
}

}  // namespace
}  // namespace auralcrate::ingest
