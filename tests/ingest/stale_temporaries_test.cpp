/*
 * Checks which file names count as temporaries and which of those files a sweep deletes from a
 * folder tree. The name cases exercise isTemporaryName alone. The sweep tests put files of chosen
 * ages into a scratch folder, call removeStaleTemporaries and compare its count with what is left
 * on disk. Its flag set to true spares a recent replacement file, while false takes it whatever
 * its age.
 */
#include "ingest/stale_temporaries.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "testsupport/scratch_dir.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;

// The refused names are near misses, each off in one detail: a cover name with seven hex digits
// where eight pass, uppercase hex, a missing leading dot, or nothing before .opus.tmp.opus.
TEST(StaleTemporariesTest, KnowsOnlyItsOwnNames) {
    struct Case {
        const char* name;
        bool temporary;
    };
    for (const Case& c : {
             Case{".ingest-0123456789abcdef.opus", true},
             Case{".ingest-0123456789abcdef", true},
             Case{"Song.opus.tmp.opus", true},
             Case{".cover-1a2b3c4d.tmp.webp", true},
             Case{".cover-1a2b3c4d.tmp", true},
             Case{".ingest-0123456789ABCDEF.opus", false},
             Case{".ingest-notes.txt", false},
             Case{"ingest-0123456789abcdef.opus", false},
             Case{".opus.tmp.opus", false},
             Case{"Song.opus", false},
             Case{"notes.tmp", false},
             Case{".cover-1a2b3c4.tmp.webp", false},
             Case{".-1a2b3c4d.tmp.webp", false},
             Case{"cover-1a2b3c4d.tmp.webp", false},
         }) {
        EXPECT_EQ(isTemporaryName(c.name), c.temporary) << c.name;
    }
}

class StaleTemporarySweepTest : public ::testing::Test {
protected:
    // Writes a file and moves its timestamps back by ageSeconds from the real clock, so a sweep
    // sees an old file without the test waiting.
    std::string put(const std::string& relative, std::int64_t ageSeconds = 0) {
        std::string path = dir_.file(relative);
        testsupport::writeFile(path, "x");
        const auto when = static_cast<time_t>(::time(nullptr) - ageSeconds);
        // utimensat takes the access time first and the modification time second; both get the
        // same value.
        const timespec times[2] = {{when, 0}, {when, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    testsupport::ScratchDir dir_;
};

TEST_F(StaleTemporarySweepTest, PassStartKeepsYoungForeignWritesStartUpTakesAll) {
    const std::string passTemp = put("A/B/.ingest-0123456789abcdef.opus");
    const std::string youngReplacement = put("A/B/T.opus.tmp.opus");
    const std::string oldCover = put("A/.cover-1a2b3c4d.tmp.webp", 7200);
    const std::string song = put("A/B/T.opus");
    // Two hours old, so only its name can protect it from the sweep.
    const std::string similar = put("A/B/.ingest-notes.opus", 7200);
    fs::create_directories(dir_.file("A/.ingest-0123456789abcdef"));

    // The two are passTemp, taken although it is new, and oldCover, taken for its age.
    EXPECT_EQ(removeStaleTemporaries(dir_.path().string(), true), 2);
    EXPECT_FALSE(fs::exists(passTemp));
    EXPECT_FALSE(fs::exists(oldCover));
    EXPECT_TRUE(fs::exists(youngReplacement));

    EXPECT_EQ(removeStaleTemporaries(dir_.path().string(), false), 1);
    EXPECT_FALSE(fs::exists(youngReplacement));
    EXPECT_TRUE(fs::exists(song));
    EXPECT_TRUE(fs::exists(similar));
    // The name matches, but it belongs to a directory, and the sweep removes files only.
    EXPECT_TRUE(fs::is_directory(dir_.file("A/.ingest-0123456789abcdef")));
}

TEST_F(StaleTemporarySweepTest, MissingFolderRemovesNothing) {
    EXPECT_EQ(removeStaleTemporaries(dir_.file("absent"), false), 0);
}

}  // namespace
}  // namespace auralcrate::ingest
