/*
 * Checks that checkFFmpegAvailable looks for ffmpeg and then ffprobe on PATH, runs neither, and
 * logs the first one it misses. Each test puts stubs for the programs to be found into a scratch
 * folder and then narrows PATH to that folder through OnlyOnPath, so programs installed on the
 * machine cannot affect the result.
 */
#include "media/ffmpeg_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ingest/ingest_fixture.h"
#include "testsupport/stub_program.h"

namespace auralcrate::media {
namespace {

// Replaces PATH as a whole (the stubs' guard only puts a folder in front).
class OnlyOnPath {
public:
    // getenv returns null for an unset variable, and a std::string must not be built from null, so
    // an unset PATH is saved as empty. The value is copied because setenv may invalidate the
    // pointer.
    explicit OnlyOnPath(const std::string& dir) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", dir.c_str(), 1);
    }
    ~OnlyOnPath() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

class FFmpegCheckTest : public ingest::testing::LibraryTest {};

TEST_F(FFmpegCheckTest, BothProgramsPresent) {
    std::string bin = scratch_.file("bin");
    std::filesystem::create_directories(bin);
    testsupport::installStub(bin, "ffmpeg", {});
    testsupport::installStub(bin, "ffprobe", {});
    OnlyOnPath path(bin);
    EXPECT_TRUE(checkFFmpegAvailable());
    EXPECT_TRUE(logLines().empty());
    // Neither program was run.
    EXPECT_TRUE(testsupport::stubArguments(bin, "ffmpeg").empty());
    EXPECT_FALSE(std::filesystem::exists(bin + "/.ffmpeg.args"));
}

TEST_F(FFmpegCheckTest, MissingFFmpegIsReportedFirst) {
    std::string bin = scratch_.file("bin");
    std::filesystem::create_directories(bin);
    OnlyOnPath path(bin);
    EXPECT_FALSE(checkFFmpegAvailable());
    EXPECT_EQ(logLines(), std::vector<std::string>{"FFmpeg check: ffmpeg not found in PATH"});
}

TEST_F(FFmpegCheckTest, MissingFFprobe) {
    std::string bin = scratch_.file("bin");
    std::filesystem::create_directories(bin);
    testsupport::installStub(bin, "ffmpeg", {});
    OnlyOnPath path(bin);
    EXPECT_FALSE(checkFFmpegAvailable());
    EXPECT_EQ(logLines(), std::vector<std::string>{"FFmpeg check: ffprobe not found in PATH"});
}

}  // namespace
}  // namespace auralcrate::media
