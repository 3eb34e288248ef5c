// What a pass keeps when a disk fills: no song shorter than its source, no
// file taken out of the pass's way without its pending record; once there is
// room again, the next pass imports everything whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/process_runner.h"
#include "pass_fixture.h"
#include "testsupport/stub_program.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;
using testsupport::MediaTags;

class FullDiskTest : public testing::PassTest {
protected:
    // Three-second tagged tones (or untagged ones) in the unprocessed folder.
    void dropTones(int count, bool tagged) {
        testsupport::ToneOptions three;
        three.seconds = 3;
        for (int i = 0; i < count; ++i) {
            if (tagged) three.tags = MediaTags{"Song " + std::to_string(i), "Band", "Album", ""};
            testsupport::makeTone(unprocessed_ + "/song" + std::to_string(i) + ".flac", three);
        }
    }
};

TEST_F(FullDiskTest, AProcessedFolderThatFillsKeepsNoSongShortAndTheNextPassImportsThemWhole) {
    dropTones(16, true);
    // ffmpeg on a full disk: Debian's 5.1 reports the failed trailer, exits 0
    // and leaves the part it could write (here a second of the three).
    const std::string bin = scratch_.file("bin");
    fs::create_directories(bin);
    testsupport::makeTone(scratch_.file("second.opus"));
    testsupport::installStub(bin, "ffmpeg",
                             {"",
                              "size=      18kB time=00:00:03.00 bitrate= 151.4kbits/s\nError writing trailer "
                              "of out.opus: No space left on device\n",
                              0, "cp '" + scratch_.file("second.opus") + "' \"$last\""});
    {
        testsupport::SearchPathGuard path(bin);
        ASSERT_TRUE(ingestor_->process(settings()).ok());
    }
    EXPECT_EQ(count("songs"), 0);
    EXPECT_EQ(hub_->getStatus().failed, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(fs::exists(unprocessed_ + "/song" + std::to_string(i) + ".flac")) << i;

    // Room again: the real ffmpeg.
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    const auto stored = songs();
    ASSERT_EQ(stored.size(), 16u);
    for (const auto& song : stored) EXPECT_EQ(song.duration, 3) << song.title;
}

TEST_F(FullDiskTest, AFileWhosePendingRecordCannotBeStoredStaysForTheNextPass) {
    dropTones(8, false);
    // The database's disk is full for the pending records.
    ASSERT_TRUE(db_->execScript("CREATE TRIGGER disk_full BEFORE INSERT ON pending_metadata "
                                "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;")
                    .ok());
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    EXPECT_EQ(count("pending_metadata"), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(fs::exists(unprocessed_ + "/song" + std::to_string(i) + ".flac")) << i;

    ASSERT_TRUE(db_->execScript("DROP TRIGGER disk_full").ok());
    ASSERT_TRUE(ingestor_->process(settings()).ok());
    EXPECT_EQ(count("pending_metadata"), 8);
    EXPECT_TRUE(fs::is_empty(unprocessed_));
}

}  // namespace
}  // namespace auralcrate::ingest
