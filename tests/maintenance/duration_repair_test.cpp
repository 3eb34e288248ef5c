/*
 * Runs fixMissingDurations over song rows in a test database and compares the stored durations and
 * the log lines with what is expected. The first test measures a real generated sound file with
 * the default measuring; the second hands in a measuring function of its own, so that many songs
 * can be run without any audio file.
 */
#include "maintenance/duration_repair.h"
#include "testsupport/jobs_fixture.h"
#include "testsupport/media_fixtures.h"

namespace auralcrate::jobs_testing {
namespace {

using maintenance::fixMissingDurations;

class DurationsTest : public JobsTest {};

TEST_F(DurationsTest, MeasuresReadySongsWithoutDurationAndLeavesTheOthers) {
    auto tone = scratch().file("tone.opus");
    testsupport::makeTone(tone, toneOf(2.5));
    insertSong(SongRow("zero").path(tone).lasting(0));
    insertSong(SongRow("known").path(scratch().file("known.opus")).lasting(77));
    insertSong(SongRow("pending").path(scratch().file("p.opus")).lasting(0).withStatus("pending"));
    // Names a file that is never made: the measuring fails, the duration stays 0 and one error
    // line is logged.
    insertSong(SongRow("vanished").path(scratch().file("vanished.opus")).lasting(0));

    fixMissingDurations(db());

    EXPECT_EQ(countOf("SELECT duration FROM songs WHERE id = 'zero'"), 2) << "whole seconds, cut toward zero";
    EXPECT_EQ(countOf("SELECT duration FROM songs WHERE id = 'known'"), 77);
    EXPECT_EQ(countOf("SELECT duration FROM songs WHERE id = 'pending'"), 0);
    EXPECT_EQ(countOf("SELECT duration FROM songs WHERE id = 'vanished'"), 0);

    // The songs zero and vanished; known has a duration and pending isn't ready, so neither is
    // counted.
    EXPECT_TRUE(logged("FixMissingDurations: found 2 songs with missing duration"));
    auto errors = loggedStartingWith("FixMissingDurations: duration error for " +
                                     scratch().file("vanished.opus") + ": ");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(logLines().back(), "FixMissingDurations: completed");
}

TEST_F(DurationsTest, ProgressIsLoggedEveryHundredSongs) {
    for (int i = 0; i < 120; ++i)
        insertSong(SongRow("s" + std::to_string(i)).path(scratch().file(std::to_string(i))).lasting(0));

    // Measured in-process: the loop's bookkeeping is under test, not ffprobe.
    std::size_t measured = 0;
    fixMissingDurations(db(), [&](const std::string&) -> Result<std::int64_t> {
        // A single failure in the middle must not stop the run: the other 119 songs still get
        // their 3 seconds.
        if (++measured == 7) return internal("exit status 1");
        return std::int64_t{3};
    });

    EXPECT_EQ(countOf("SELECT COUNT(*) FROM songs WHERE duration = 3"), 119);
    // One line at 100 and none for the remaining 20.
    EXPECT_EQ(loggedStartingWith("FixMissingDurations: processed"),
              std::vector<std::string>{"FixMissingDurations: processed 100/120"});
}

}  // namespace
}  // namespace auralcrate::jobs_testing
